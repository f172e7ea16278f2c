#include "kit/kit_accessibility.h"

#include <optional>

#include "kit/desktop_sheet_content.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_bar_chart.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_card.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_slider.h"
#include "kit/nuvex_switch.h"
#include "kit/nuvex_value_slider.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "toolkit/elided_label.h"
#include "toolkit/interactive_widget.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCoreApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QPointer>
#include <QTextDocumentFragment>

namespace {

constexpr const char* kRoleProperty = "nuvexAccessibleRole";
constexpr const char* kCheckedProperty = "nuvexAccessibleChecked";
constexpr const char* kValueProperty = "nuvexAccessibleValue";
constexpr const char* kHeadingProperty = "nuvexAccessibleHeading";

QString plain(const QString& text)
{
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText().simplified() : text.simplified();
}

// The texts a control shows, for a control nobody named: what a sighted user reads on it.
QString shownText(const QWidget* control)
{
    QStringList parts;
    for (const QWidget* w : control->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(control)) continue;
        QString t;
        if (const auto* l = qobject_cast<const QLabel*>(w)) t = plain(l->text());
        else if (const auto* e = qobject_cast<const toolkit::ElidedLabel*>(w)) t = e->text().simplified();
        if (!t.isEmpty() && !parts.contains(t)) parts << t;
        if (parts.size() == 3) break;
    }
    return parts.join(QStringLiteral(", "));
}

QString labelText(const QWidget* w)
{
    if (const auto* l = qobject_cast<const QLabel*>(w)) return plain(l->text());
    if (const auto* e = qobject_cast<const toolkit::ElidedLabel*>(w)) return e->text().simplified();
    return {};
}

// For a switch nobody named: the first text of the row it sits in, as a sighted user reads it.
QString besideText(const QWidget* control)
{
    int levels = 0;
    for (const QWidget* up = control->parentWidget(); up && levels < 3; up = up->parentWidget(), ++levels) {
        for (const QWidget* w : up->findChildren<QWidget*>()) {
            if (w == control || control->isAncestorOf(w) || !w->isVisibleTo(up)) continue;
            const QString t = labelText(w);
            if (!t.isEmpty()) return t;
        }
    }
    return {};
}

// A painted title says its text through this child of it, asked afresh each time.
class HeadingText : public QObject {
public:
    HeadingText(std::function<QString()> text, QObject* title) : QObject(title), text(std::move(text)) {}
    std::function<QString()> text;
};

QString headingTextOf(const QWidget* title)
{
    for (QObject* child : title->children())
        if (auto* h = dynamic_cast<HeadingText*>(child); h && h->text) return h->text();
    return {};
}

// What a control says of itself, read afresh at every question: the control changes while shown.
struct Facts {
    QAccessible::Role role = QAccessible::Button;
    bool pressable = false;
    std::optional<bool> checked;
    std::optional<bool> selected;
    QString value;
    bool busy = false;
};

// Roles of static things: read, never pressed.
bool isStatic(QAccessible::Role r)
{
    return r == QAccessible::Grouping || r == QAccessible::StaticText || r == QAccessible::Graphic ||
           r == QAccessible::Pane;
}

// What a screen set on a control with the setters below wins over what its class says.
void applyProperties(const QObject* object, Facts& f)
{
    const QVariant role = object->property(kRoleProperty);
    if (role.isValid()) f.role = QAccessible::Role(role.toInt());
    const QVariant checked = object->property(kCheckedProperty);
    if (checked.isValid()) f.checked = checked.toBool();
    const QVariant value = object->property(kValueProperty);
    if (value.isValid()) f.value = value.toString();
}

Facts factsOf(QObject* object)
{
    Facts f;
    if (auto* control = dynamic_cast<NuvexAccessibleControl*>(object)) {
        f.role = control->accessibleRole();
        f.pressable = control->accessiblePressable();
        f.checked = control->accessibleChecked();
        f.selected = control->accessibleSelected();
        f.value = control->accessibleValue();
        applyProperties(object, f);
        return f;
    }
    auto* w = qobject_cast<toolkit::InteractiveWidget*>(object);
    if (!w) return f;
    f.pressable = w->acceptsTap();
    if (auto* s = qobject_cast<NuvexSwitch*>(w)) {
        f.role = QAccessible::CheckBox;
        f.checked = s->value();
    } else if (auto* tile = qobject_cast<HoverableTile*>(w)) {
        // A row that does nothing is read as a list item still, without an action.
        f.role = QAccessible::ListItem;
        for (QWidget* up = tile->parentWidget(); up; up = up->parentWidget()) {
            if (auto* row = qobject_cast<NuvexListTile*>(up)) {
                if (row->subtitleLabel() && row->subtitleLabel()->isVisibleTo(row)) f.value = row->subtitleLabel()->text();
                break;
            }
        }
    } else if (qobject_cast<TappableCard*>(w)) {
        f.role = f.pressable ? QAccessible::ListItem : QAccessible::Grouping;
    } else if (auto* b = qobject_cast<NuvexButton*>(w)) {
        // A push button without its action now is a button switched off, not a static thing.
        f.busy = b->params().isLoading;
    } else if (!f.pressable) {
        // Rows, chips and icon boxes built on the tap base without an action are only shown.
        f.role = QAccessible::Grouping;
    }
    applyProperties(object, f);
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

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value) return factsOf(object()).value;
        QString own = QAccessibleWidget::text(t);
        if (t != QAccessible::Name || !own.isEmpty()) return own;
        const Facts f = factsOf(object());
        if (isStatic(f.role)) return own;
        own = shownText(widget());
        if (own.isEmpty() && f.role == QAccessible::CheckBox) own = besideText(widget());
        return own;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const Facts f = factsOf(object());
        // Only a control that can be pressed reads as disabled while it cannot; a static thing is
        // neither.
        if (!f.pressable && !isStatic(f.role) && f.role != QAccessible::ListItem) s.disabled = true;
        if (isStatic(f.role)) s.focusable = false;
        if (f.checked) {
            s.checkable = true;
            s.checked = *f.checked;
            // A toggle button reads as pressed.
            if (f.role == QAccessible::Button || f.role == QAccessible::PushButton) s.pressed = *f.checked;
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

// A page's or a sheet's title.
class HeadingAccessible : public QAccessibleWidget {
public:
    explicit HeadingAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Heading) {}
    QString text(QAccessible::Text t) const override
    {
        QString own = QAccessibleWidget::text(t);
        if (t != QAccessible::Name || !own.isEmpty()) return own;
        if (const QString painted = headingTextOf(widget()); !painted.isEmpty()) return painted;
        if (const QString shown = labelText(widget()); !shown.isEmpty()) return shown;
        return shownText(widget());
    }
};

// A banner: a notification whose name is what it says and whose description is its kind ("Error",
// "Success") or its own title. Screen readers speak a notification as it shows (Orca does so for no
// alert, and Qt's AT-SPI bridge passes no alert event on), so the showing itself is the announcement.
class BannerAccessible : public QAccessibleWidget {
public:
    explicit BannerAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Notification) {}
    QString text(QAccessible::Text t) const override
    {
        auto* banner = static_cast<TopNotificationWidget*>(widget());
        if (t == QAccessible::Name) return banner->message();
        if (t == QAccessible::Description) return banner->title();
        return QAccessibleWidget::text(t);
    }
};

// A sheet: a dialog named by its title (the heading it shows), so that a screen reader says which
// sheet the focus has come into.
class SheetAccessible : public QAccessibleWidget {
public:
    explicit SheetAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Dialog) {}
    QString text(QAccessible::Text t) const override
    {
        QString own = QAccessibleWidget::text(t);
        if (t != QAccessible::Name || !own.isEmpty()) return own;
        for (QWidget* w : widget()->findChildren<QWidget*>()) {
            if (!w->property(kHeadingProperty).toBool() || !w->isVisible()) continue;
            if (QAccessibleInterface* heading = QAccessible::queryAccessibleInterface(w)) return heading->text(QAccessible::Name);
        }
        return own;
    }
};

// One segment of a segmented selector ("Card", "SEPA", ...): a page tab of its own.
class SegmentAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    SegmentAccessible(NuvexSlider* slider, int index) : m_slider(slider), m_index(index) {}
    bool isValid() const override { return m_slider && m_index < m_slider->labels().size(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_slider ? m_slider->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return m_slider ? QAccessible::queryAccessibleInterface(m_slider) : nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && isValid() ? m_slider->labels().at(m_index) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid()) return {};
        const QRect r = m_slider->segmentRect(m_index).toAlignedRect();
        return QRect(m_slider->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.selected = m_slider->selectedIndex() == m_index;
        s.invisible = !m_slider->isVisible();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override
    {
        if (name != pressAction() || !isValid()) return;
        // A tap on the segment, after the request has returned (the choice may rebuild the screen).
        QPointer<NuvexSlider> slider = m_slider;
        const int index = m_index;
        QMetaObject::invokeMethod(
            slider.data(),
            [slider, index] {
                if (!slider) return;
                const QPointF at = slider->segmentRect(index).center();
                QMouseEvent down(QEvent::MouseButtonPress, at, slider->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(slider, &down);
                if (!slider) return;
                QMouseEvent up(QEvent::MouseButtonRelease, at, slider->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
                QCoreApplication::sendEvent(slider, &up);
            },
            Qt::QueuedConnection);
    }

private:
    QPointer<NuvexSlider> m_slider;
    int m_index;
};

// The segmented selector: a tab list whose value is the chosen segment.
class SliderAccessible : public QAccessibleWidget {
public:
    explicit SliderAccessible(NuvexSlider* w) : QAccessibleWidget(w, QAccessible::PageTabList) {}
    ~SliderAccessible() override
    {
        for (QAccessible::Id id : std::as_const(m_segments)) QAccessible::deleteAccessibleInterface(id);
    }
    NuvexSlider* slider() const { return static_cast<NuvexSlider*>(widget()); }
    int childCount() const override { return int(slider()->labels().size()); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount()) return nullptr;
        while (m_segments.size() <= index)
            m_segments << QAccessible::registerAccessibleInterface(new SegmentAccessible(slider(), int(m_segments.size())));
        return QAccessible::accessibleInterface(m_segments.at(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (int i = 0; i < m_segments.size(); ++i)
            if (QAccessible::accessibleInterface(m_segments.at(i)) == child) return i;
        return -1;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value) {
            const int i = slider()->selectedIndex();
            return i >= 0 && i < slider()->labels().size() ? slider()->labels().at(i) : QString();
        }
        return QAccessibleWidget::text(t);
    }

private:
    mutable QList<QAccessible::Id> m_segments;
};

// A slider that shows its value as a label on the thumb.
class ValueSliderAccessible : public QAccessibleWidget {
public:
    explicit ValueSliderAccessible(NuvexValueSlider* w) : QAccessibleWidget(w, QAccessible::Slider) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value) return static_cast<NuvexValueSlider*>(widget())->labelText();
        const QString own = QAccessibleWidget::text(t);
        // A slider its screen did not name is read in the language shown now.
        if (t == QAccessible::Name && own.isEmpty()) return AppLocalizations::of(widget()).a11yValue();
        return own;
    }
};

// A widget of a screen given a role of its own (an image gallery is a graphic).
class RoledAccessible : public QAccessibleWidget {
public:
    explicit RoledAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Role(w->property(kRoleProperty).toInt())) {}
    QAccessible::Role role() const override { return QAccessible::Role(widget()->property(kRoleProperty).toInt()); }
};

// The kit's own drawings (a chart, a spinner): a role and, unless their screen named them, a name in
// the language shown now.
class DrawingAccessible : public QAccessibleWidget {
public:
    DrawingAccessible(QWidget* w, QAccessible::Role role, QString (AppLocalizations::*name)() const, bool busy)
        : QAccessibleWidget(w, role), m_name(name), m_busy(busy) {}
    QString text(QAccessible::Text t) const override
    {
        const QString own = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && own.isEmpty()) return (AppLocalizations::of(widget()).*m_name)();
        return own;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.busy = m_busy;
        return s;
    }

private:
    QString (AppLocalizations::*m_name)() const;
    bool m_busy;
};

QAccessibleInterface* controlFactory(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (qobject_cast<NuvexBarChart*>(object)) return new DrawingAccessible(widget, QAccessible::Chart, &AppLocalizations::a11yBarChart, false);
    if (qobject_cast<GranivoLoadingIndicator*>(object))
        return new DrawingAccessible(widget, QAccessible::Animation, &AppLocalizations::a11yLoading, true);
    if (qobject_cast<GranivoSliverRefreshControl*>(object))
        return new DrawingAccessible(widget, QAccessible::Animation, &AppLocalizations::a11yPullToRefresh, false);
    if (qobject_cast<TopNotificationWidget*>(object)) return new BannerAccessible(static_cast<QWidget*>(object));
    if (qobject_cast<DesktopSheetContent*>(object)) return new SheetAccessible(widget);
    if (auto* slider = qobject_cast<NuvexSlider*>(object)) return new SliderAccessible(slider);
    if (auto* slider = qobject_cast<NuvexValueSlider*>(object)) return new ValueSliderAccessible(slider);
    if (object->property(kHeadingProperty).toBool()) return new HeadingAccessible(static_cast<QWidget*>(object));
    if (!dynamic_cast<NuvexAccessibleControl*>(object) && !qobject_cast<toolkit::InteractiveWidget*>(object))
        return object->property(kRoleProperty).isValid() ? new RoledAccessible(static_cast<QWidget*>(object)) : nullptr;
    return new ControlAccessible(static_cast<QWidget*>(object));
}

// Loading the kit registers the interfaces, before any control can be asked about.
[[maybe_unused]] const bool kInstalled = [] {
    NuvexAccessibility::install();
    return true;
}();

} // namespace

namespace NuvexAccessibility {

namespace {

// A redraw sets every control's name and description again, and Qt tells screen readers of each
// setting as a change. Those that change nothing, or change a control not shown, are dropped here: a screen reader that is told of
// hundreds of changes at once takes it for a flood and drops what it was to speak (a banner).
struct Told {
    std::optional<QString> name;
    std::optional<QString> description;
};

QHash<const QObject*, Told>& toldTexts()
{
    static QHash<const QObject*, Told> told;
    return told;
}

void forwardUpdate(QAccessibleEvent* event);

void filterUpdate(QAccessibleEvent* event)
{
    const QAccessible::Event type = event->type();
    QObject* object = event->object();
    if (object && event->child() < 0 && (type == QAccessible::NameChanged || type == QAccessible::DescriptionChanged)) {
        if (QAccessibleInterface* i = event->accessibleInterface()) {
            const bool isName = type == QAccessible::NameChanged;
            const QString now = i->text(isName ? QAccessible::Name : QAccessible::Description);
            QHash<const QObject*, Told>& told = toldTexts();
            if (!told.contains(object))
                QObject::connect(object, &QObject::destroyed, [object] { toldTexts().remove(object); });
            std::optional<QString>& last = isName ? told[object].name : told[object].description;
            const bool same = last && *last == now;
            last = now;
            // Nor is a reader told of a control it cannot see yet (one being built): it reads the
            // name when the control shows.
            const bool unseen = object->isWidgetType() && !static_cast<QWidget*>(object)->isVisible();
            if (same || unseen) return;
        }
    }
    forwardUpdate(event);
}

void forwardUpdate(QAccessibleEvent* event)
{
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(filterUpdate);
}

} // namespace

void install()
{
    static const bool once = [] {
        QAccessible::installFactory(controlFactory);
        QAccessible::installUpdateHandler(filterUpdate);
        return true;
    }();
    Q_UNUSED(once);
    // The widgets' own factory, installed with the application, is asked before those installed
    // earlier: ours goes last again, so that a marked title or a banner gets its role.
    static bool afterWidgets = false;
    if (!afterWidgets && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        afterWidgets = true;
        QAccessible::removeFactory(controlFactory);
        QAccessible::installFactory(controlFactory);
    }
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

void setRole(QWidget* control, QAccessible::Role role)
{
    install();
    if (control) control->setProperty(kRoleProperty, int(role));
}

void setChecked(QWidget* control, bool checked)
{
    if (!control) return;
    const QVariant before = control->property(kCheckedProperty);
    control->setProperty(kCheckedProperty, checked);
    if (before.isValid() && before.toBool() != checked) notifyStateChanged(control, true, false);
}

void setValue(QWidget* control, const QString& value)
{
    if (!control) return;
    control->setProperty(kValueProperty, value);
    if (!QAccessible::isActive()) return;
    QAccessibleEvent event(control, QAccessible::ValueChanged);
    QAccessible::updateAccessibility(&event);
}

void markHeading(QWidget* title)
{
    if (!title) return;
    install();
    title->setProperty(kHeadingProperty, true);
    // An interface asked for before (a label announces its text as it is set) is made again.
    if (QAccessibleInterface* before = QAccessible::queryAccessibleInterface(title); before && before->role() != QAccessible::Heading)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(before));
}

void markHeading(QWidget* title, std::function<QString()> text)
{
    if (!title) return;
    for (QObject* child : title->children())
        if (auto* h = dynamic_cast<HeadingText*>(child)) delete h;
    new HeadingText(std::move(text), title);
    markHeading(title);
}

bool isHeading(const QWidget* widget) { return widget && widget->property(kHeadingProperty).toBool(); }

namespace {
AnnouncementObserver g_observer = nullptr;
}

void setAnnouncementObserverForTesting(AnnouncementObserver observer) { g_observer = observer; }

void announce(QWidget* banner)
{
    if (!banner) return;
    install();
    QAccessibleEvent event(banner, QAccessible::Alert);
    if (g_observer) g_observer(&event);
    QAccessible::updateAccessibility(&event);
}

} // namespace NuvexAccessibility
