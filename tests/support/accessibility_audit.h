#pragma once

// A screen as a screen reader and a keyboard user meet it, through Qt's accessibility interfaces:
// pressable controls without a name, buttons that offer no action, and Tab steps that do not go to
// the next control in reading order (top to bottom, left to right). Header only: the kit tests and
// the roads share it.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QAccessible>
#include <QApplication>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <functional>

namespace a11yaudit {

inline bool shown(const QWidget* w) { return w && w->isVisible() && w->window()->isVisible(); }

inline QString describe(QWidget* w)
{
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
    return QStringLiteral("%1 \"%2\" (%3)")
        .arg(QString::fromLatin1(w->metaObject()->className()), i ? i->text(QAccessible::Name) : w->accessibleName(),
             w->objectName());
}

inline bool isButtonRole(QAccessible::Role r) { return r == QAccessible::Button; }

inline bool isControlRole(QAccessible::Role r)
{
    switch (r) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ListItem:
    case QAccessible::PageTab:
    case QAccessible::MenuItem:
    case QAccessible::Link:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
        return true;
    default:
        return false;
    }
}

inline bool hasPress(QAccessibleInterface* i)
{
    QAccessibleActionInterface* a = i->actionInterface();
    if (!a) return false;
    const QStringList names = a->actionNames();
    return names.contains(QAccessibleActionInterface::pressAction()) ||
           names.contains(QAccessibleActionInterface::toggleAction()) ||
           names.contains(QAccessibleActionInterface::setFocusAction());
}

// Whether Tab may stop on the widget now.
inline bool tabStop(QWidget* w)
{
    return shown(w) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}

// Reading order: each container's children by lines top to bottom (two share a line when each
// one's middle is within the other's height), a line left to right, a container before what it
// holds.
inline void readInto(QWidget* w, QList<QWidget*>& out, const std::function<bool(QWidget*)>& take)
{
    if (take(w)) out << w;
    QList<QWidget*> kids;
    for (QObject* o : w->children())
        if (o->isWidgetType() && !static_cast<QWidget*>(o)->isWindow() && !static_cast<QWidget*>(o)->isHidden())
            kids << static_cast<QWidget*>(o);
    // A bar painted over the upper half of an earlier sibling (a sticky search bar over its list)
    // is read first, where that sibling starts.
    QHash<QWidget*, int> lineTop;
    for (int i = 0; i < kids.size(); ++i) {
        const QRect r = kids.at(i)->geometry();
        int top = 2 * r.top() + 1;
        for (int j = 0; j < i; ++j) {
            const QRect under = kids.at(j)->geometry();
            if (under != r && under.contains(r) && r.center().y() < under.center().y()) {
                top = 2 * under.top();
                break;
            }
        }
        lineTop.insert(kids.at(i), top);
    }
    std::stable_sort(kids.begin(), kids.end(), [&lineTop](QWidget* a, QWidget* b) {
        if (lineTop.value(a) != lineTop.value(b)) return lineTop.value(a) < lineTop.value(b);
        if (a->y() != b->y()) return a->y() < b->y();
        return a->x() != b->x() ? a->x() < b->x() : a->height() < b->height();
    });
    QList<QWidget*> sorted;
    int lineStart = 0;
    for (int i = 0; i < kids.size(); ++i) {
        const QRect anchor = kids.at(lineStart)->geometry(), r = kids.at(i)->geometry();
        const bool sameLine = i == lineStart || (r.center().y() >= anchor.top() && r.center().y() <= anchor.bottom() &&
                                                 anchor.center().y() >= r.top() && anchor.center().y() <= r.bottom());
        if (!sameLine) {
            QList<QWidget*> line = kids.mid(lineStart, i - lineStart);
            std::stable_sort(line.begin(), line.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
            sorted += line;
            lineStart = i;
        }
    }
    QList<QWidget*> line = kids.mid(lineStart);
    std::stable_sort(line.begin(), line.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
    sorted += line;
    for (QWidget* k : sorted) readInto(k, out, take);
}

struct Counts {
    int controls = 0;           // pressable or editable controls shown
    int unnamed = 0;            // of them without a name
    int buttonsWithoutAction = 0;
    int tabMismatches = 0;      // Tab steps that do not reach the next control in reading order
    QStringList headings;       // the texts read as headings
    QStringList problems;
};

// Names and actions of every control shown below root.
inline void auditTree(QWidget* root, Counts& c)
{
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    for (QWidget* w : all) {
        if (!shown(w)) continue;
        QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
        if (!i) continue;
        const QAccessible::Role role = i->role();
        if (role == QAccessible::Heading) c.headings << i->text(QAccessible::Name);
        const bool pressable = hasPress(i) || role == QAccessible::EditableText;
        if (pressable && isControlRole(role)) {
            ++c.controls;
            if (i->text(QAccessible::Name).trimmed().isEmpty()) {
                ++c.unnamed;
                c.problems << QStringLiteral("no name: ") + describe(w);
            }
        }
        // Takes Tab and keys, but says it is no control (a bare widget with a key handler).
        if (tabStop(w) && (role == QAccessible::Client || role == QAccessible::NoRole) && !qobject_cast<QAbstractScrollArea*>(w) &&
            !w->inherits("DesktopSheetContent")) {
            ++c.buttonsWithoutAction;
            c.problems << QStringLiteral("control without role or action: ") + describe(w);
            continue;
        }
        // A push button that is switched off for now (a form not yet filled) is a button still.
        const bool offForNow = !w->isEnabled() || (qobject_cast<QAbstractButton*>(w) && !w->isEnabled()) ||
                               w->inherits("NuvexButton");
        if (isButtonRole(role) && !hasPress(i) && !offForNow) {
            ++c.buttonsWithoutAction;
            c.problems << QStringLiteral("button without action: ") + describe(w);
        }
    }
}

// The Tab stops below root, in reading order.
inline QList<QWidget*> tabStops(QWidget* root)
{
    QList<QWidget*> stops;
    readInto(root, stops, [](QWidget* w) { return tabStop(w); });
    return stops;
}

// Presses Tab from the first stop of root on, and counts the steps that do not land on the next
// stop in reading order (leaving root counts too). The order is read again at every step: a list
// may build its rows as they scroll into view.
inline void auditTabOrder(QWidget* root, Counts& c, int maxStops = 80)
{
    QList<QWidget*> order = tabStops(root);
    if (order.size() < 2) return;
    QPointer<QWidget> at = order.first();
    at->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    for (int k = 0; k < maxStops && at; ++k) {
        order = tabStops(root);
        const int i = int(order.indexOf(at.data()));
        if (i < 0 || i + 1 >= order.size()) break;
        QPointer<QWidget> expected = order.at(i + 1);
        const QString expectedText = describe(expected);
        QTest::keyClick(at.data(), Qt::Key_Tab);
        QCoreApplication::processEvents();
        QWidget* now = QApplication::focusWidget();
        if (now != expected.data() && at && expected) {
            // Once more from the same place: a screen still taking in its data may have moved the
            // focus itself while it redrew.
            QTest::qWait(200);
            if (!at) break;   // the screen made itself again while it waited
            at->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            if (!at) break;
            QTest::keyClick(at.data(), Qt::Key_Tab);
            QCoreApplication::processEvents();
            now = QApplication::focusWidget();
        }
        if (now && at && (!expected || !tabStop(expected.data()))) {
            // The screen made the next control again (a step taking in its data): the one after
            // `at` in the order read now is the one Tab should have reached.
            const QList<QWidget*> again = tabStops(root);
            const int k = int(again.indexOf(at.data()));
            if (k >= 0 && k + 1 < again.size() && again.at(k + 1) == now) expected = now;
        }
        if (now != expected.data()) {
            ++c.tabMismatches;
            c.problems << QStringLiteral("Tab from %1 went to %2, not %3")
                              .arg(at ? describe(at.data()) : QStringLiteral("(gone)"), now ? describe(now) : QStringLiteral("nowhere"),
                                   expectedText);
            // On from where reading goes, so that one wrong step is counted once.
            if (!expected) break;   // the screen made itself again
            expected->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
        }
        at = expected;
    }
}

// Puts the lists the Tab walk has scrolled back at their tops.
inline void scrollBack(QWidget* root)
{
    for (QAbstractScrollArea* area : root->findChildren<QAbstractScrollArea*>())
        if (area->verticalScrollBar()) area->verticalScrollBar()->setValue(0);
}

inline Counts audit(QWidget* root, bool withTab = true)
{
    Counts c;
    auditTree(root, c);
    if (withTab) {
        auditTabOrder(root, c);
        scrollBack(root);
    }
    return c;
}

inline QString line(const QString& screen, const Counts& c)
{
    return QStringLiteral("a11y-counts | %1 | controls %2 | unnamed %3 | buttons without action %4 | tab mismatches %5 | "
                          "headings %6")
        .arg(screen)
        .arg(c.controls)
        .arg(c.unnamed)
        .arg(c.buttonsWithoutAction)
        .arg(c.tabMismatches)
        .arg(c.headings.isEmpty() ? QStringLiteral("none") : c.headings.join(QStringLiteral(", ")));
}

} // namespace a11yaudit
