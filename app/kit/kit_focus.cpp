#include "kit/kit_focus.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QHash>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace {

constexpr const char* kRegionProperty = "nuvexFocusRegion";
constexpr const char* kModalProperty = "nuvexFocusModal";
constexpr const char* kSheetProperty = "nuvexFocusSheet";
constexpr const char* kFirstProperty = "nuvexFirstFocus";

bool isRegion(const QWidget* w) { return w->property(kRegionProperty).isValid(); }
bool isModal(const QWidget* w) { return w->property(kModalProperty).toBool(); }
bool isSheet(const QWidget* w) { return w->property(kSheetProperty).toInt() > 0; }

QWidget* regionOf(QWidget* w)
{
    for (QWidget* up = w; up; up = up->parentWidget())
        if (isRegion(up)) return up;
    return nullptr;
}

QWidget* sheetOf(QWidget* w)
{
    for (QWidget* up = w; up; up = up->parentWidget())
        if (isSheet(up)) return up;
    return nullptr;
}

// Children of one container in reading order: lines top to bottom (two widgets share a line when
// each one's middle lies within the other's height), each line left to right. A bar laid over the
// upper half of a sibling (the feed's sticky search bar over its list) reads before that sibling,
// whatever its own top: it is what the eye meets first.
void sortReading(QList<QWidget*>& kids)
{
    struct Key {
        int top;
        int overlay;   // 0 for a bar read before the sibling it lies on, else 1
    };
    QHash<QWidget*, Key> keys;
    keys.reserve(kids.size());
    for (qsizetype i = 0; i < kids.size(); ++i) {
        const QRect r = kids[i]->geometry();
        Key key{r.top(), 1};
        // Later siblings paint over earlier ones: only those can lie on another.
        for (qsizetype j = 0; j < i; ++j) {
            const QRect b = kids[j]->geometry();
            if (b != r && b.contains(r) && r.center().y() < b.center().y()) {
                key = Key{b.top(), 0};
                break;
            }
        }
        keys.insert(kids[i], key);
    }
    std::stable_sort(kids.begin(), kids.end(), [&keys](QWidget* a, QWidget* b) {
        const Key ka = keys.value(a), kb = keys.value(b);
        if (ka.top != kb.top) return ka.top < kb.top;
        if (ka.overlay != kb.overlay) return ka.overlay < kb.overlay;
        const QRect ra = a->geometry(), rb = b->geometry();
        if (ra.top() != rb.top()) return ra.top() < rb.top();
        return ra.left() != rb.left() ? ra.left() < rb.left() : ra.height() < rb.height();
    });
    QList<QList<QWidget*>> lines;
    QRect anchor;
    for (QWidget* w : kids) {
        const QRect r = w->geometry();
        const bool joins = !lines.isEmpty() && r.center().y() >= anchor.top() && r.center().y() <= anchor.bottom() &&
                           anchor.center().y() >= r.top() && anchor.center().y() <= r.bottom();
        if (joins) {
            lines.last() << w;
        } else {
            lines.append(QList<QWidget*>{w});
            anchor = r;
        }
    }
    kids.clear();
    for (QList<QWidget*>& line : lines) {
        std::stable_sort(line.begin(), line.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
        kids += line;
    }
}

// `extra` counts as a stop (the focused widget when Tab cannot stop on it: a sheet's frame), so
// that Tab goes on from where it is.
void collect(QWidget* w, const QWidget* root, const QWidget* extra, QList<QWidget*>& out)
{
    if (w != root && isRegion(w) && isRegion(root)) return;   // another region's own
    if (NuvexFocus::isTabStop(w) || w == extra) out << w;
    QList<QWidget*> kids;
    for (QObject* c : w->children()) {
        if (!c->isWidgetType()) continue;
        auto* cw = static_cast<QWidget*>(c);
        if (!cw->isWindow() && !cw->isHidden()) kids << cw;
    }
    sortReading(kids);
    for (QWidget* k : kids) collect(k, root, extra, out);
}

QList<QWidget*> orderWith(QWidget* root, const QWidget* extra)
{
    QList<QWidget*> out;
    if (root) collect(root, root, extra, out);
    return out;
}

// What Tab walks now: the newest sheet over a barrier, else the whole window.
QWidget* scopeFor(QWidget* from)
{
    for (QWidget* up = from; up; up = up->parentWidget())
        if (isModal(up) && up->isVisible()) return up;
    QWidget* window = from->window();
    QWidget* modal = nullptr;
    for (QWidget* w : window->findChildren<QWidget*>())
        if (isModal(w) && w->isVisible()) modal = w;
    return modal ? modal : window;
}

// Editors that take Tab as text.
bool wantsTab(const QWidget* w)
{
    if (const auto* e = qobject_cast<const QPlainTextEdit*>(w)) return !e->tabChangesFocus() && !e->isReadOnly();
    if (const auto* e = qobject_cast<const QTextEdit*>(w)) return !e->tabChangesFocus() && !e->isReadOnly();
    return false;
}

void focusNow(QWidget* w, Qt::FocusReason reason)
{
    w->setFocus(reason);
    NuvexFocus::scrollIntoView(w);
}

class FocusKeys : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (QWidget* region = regionOf(w)) m_last.insert(region, QPointer<QWidget>(w));
            if (QWidget* sheet = sheetOf(w); sheet && sheet != w) m_last.insert(sheet, QPointer<QWidget>(w));
            return false;
        }
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        auto* receiver = static_cast<QWidget*>(watched);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            if (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
            return tab(receiver, key->key() == Qt::Key_Tab && !(mods & Qt::ShiftModifier));
        }
        if (key->key() == Qt::Key_F6 && !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            return regionStep(receiver, !(mods & Qt::ShiftModifier));
        // Come up to the window untaken: nothing where the focus is wanted the key.
        if (key->key() == Qt::Key_Escape && mods == Qt::NoModifier && receiver->isWindow())
            return escapeToSheet(receiver, key);
        return false;
    }

private:
    static bool ordinaryWindow(QWidget* w)
    {
        const Qt::WindowType type = w->window()->windowType();
        return type != Qt::Popup && type != Qt::ToolTip && !QApplication::activePopupWidget();
    }

    bool tab(QWidget* receiver, bool next)
    {
        if (!ordinaryWindow(receiver)) return false;
        QWidget* focus = QApplication::focusWidget();
        if (focus && wantsTab(focus)) return false;
        QWidget* from = focus && focus->window() == receiver->window() ? focus : receiver;
        const QList<QWidget*> order = orderWith(scopeFor(from), from);
        QList<QWidget*> stops;
        for (QWidget* w : order)
            if (NuvexFocus::isTabStop(w)) stops << w;
        if (stops.isEmpty()) return true;
        const int at = int(order.indexOf(from));
        QWidget* target = nullptr;
        if (at >= 0) {
            const int n = int(order.size());
            for (int step = 1; step <= n && !target; ++step) {
                QWidget* w = order.at((at + (next ? step : n - step)) % n);
                if (w != from && NuvexFocus::isTabStop(w)) target = w;
            }
        }
        if (!target) target = next ? stops.first() : stops.last();
        focusNow(target, next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }

    // Escape that nothing took while the focus is outside the sheet in front (on the page, on
    // nothing) closes that sheet as if it had the focus; one that does not close keeps its way.
    static bool escapeToSheet(QWidget* window, QKeyEvent* key)
    {
        if (!ordinaryWindow(window)) return false;
        QWidget* front = nullptr;
        for (QWidget* w : window->findChildren<QWidget*>())
            if (isSheet(w) && w->isVisible() && (!front || w->property(kSheetProperty).toInt() > front->property(kSheetProperty).toInt()))
                front = w;
        QWidget* focus = QApplication::focusWidget();
        static bool passing = false;   // the key passed on comes up here again when the sheet keeps it
        if (passing || !front || (focus && (focus == front || front->isAncestorOf(focus)))) return false;
        passing = true;
        QKeyEvent again(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
        QCoreApplication::sendEvent(front, &again);
        passing = false;
        return again.isAccepted();
    }

    bool regionStep(QWidget* receiver, bool next)
    {
        if (!ordinaryWindow(receiver)) return false;
        QWidget* focus = QApplication::focusWidget();
        QWidget* from = focus && focus->window() == receiver->window() ? focus : receiver;
        QWidget* window = from->window();
        if (scopeFor(from) != window) return true;   // a sheet over a barrier keeps the keys
        QList<QWidget*> regions;
        for (QWidget* w : window->findChildren<QWidget*>())
            if (isRegion(w) && w->isVisible() && !orderWith(w, nullptr).isEmpty()) regions << w;
        if (regions.isEmpty()) return true;
        std::stable_sort(regions.begin(), regions.end(), [](QWidget* a, QWidget* b) {
            return a->property(kRegionProperty).toInt() < b->property(kRegionProperty).toInt();
        });
        const int n = int(regions.size());
        const int at = int(regions.indexOf(regionOf(from)));
        QWidget* region = regions.at(at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n);
        QWidget* target = m_last.value(region);
        if (!target || !NuvexFocus::isTabStop(target) || !region->isAncestorOf(target) || regionOf(target) != region)
            target = orderWith(region, nullptr).first();
        focusNow(target, next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }

public:
    QWidget* lastIn(QWidget* holder) const
    {
        QWidget* w = m_last.value(holder);
        return w && NuvexFocus::isTabStop(w) && holder->isAncestorOf(w) ? w : nullptr;
    }

private:
    QHash<QWidget*, QPointer<QWidget>> m_last;   // the region's or sheet's last focused control
};

QPointer<FocusKeys>& keys()
{
    static QPointer<FocusKeys> k;
    return k;
}

// The controls a sheet gives focus back to, the nearest first, with the sheet each sits in and its
// object name: a sheet that redraws makes its controls again under the same names.
struct Opener {
    QPointer<QWidget> control;
    QPointer<QWidget> sheet;
    QString name;
};

class Openers : public QObject {
public:
    using QObject::QObject;
    QList<Opener> list;
};

// The opener, or what took its place in its sheet.
QWidget* resolve(const Opener& o)
{
    if (o.control && NuvexFocus::isTabStop(o.control)) return o.control;
    if (o.control || !o.sheet || !o.sheet->isVisible()) return nullptr;
    if (!o.name.isEmpty())
        for (QWidget* w : o.sheet->findChildren<QWidget*>(o.name))
            if (NuvexFocus::isTabStop(w)) return w;
    const QList<QWidget*> order = orderWith(o.sheet, nullptr);
    return order.isEmpty() ? nullptr : order.first();
}

int& sheetsBegun()
{
    static int n = 0;
    return n;
}

// After a sheet has gone: focus to the first opener that is still there, unless a sheet opened
// since has the focus. An opener inside a sheet shown again (the one below) is waited for a little.
void giveBack(const QList<Opener>& openers, const QPointer<QWidget>& window, int begunBefore, int tries)
{
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus->isVisible()) {
        QWidget* sheet = sheetOf(focus);
        if (sheet && sheet->isVisible() && sheet->property(kSheetProperty).toInt() > begunBefore) return;
    }
    if (!openers.isEmpty() && !resolve(openers.first()) && (openers.first().control || openers.first().sheet) && tries < 10) {
        QTimer::singleShot(30, qApp, [openers, window, begunBefore, tries] { giveBack(openers, window, begunBefore, tries + 1); });
        return;
    }
    for (const Opener& o : openers) {
        if (QWidget* w = resolve(o)) {
            focusNow(w, Qt::OtherFocusReason);
            return;
        }
    }
    if (!window || !window->isVisible()) return;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // The page's own first control when it marked one (its content, not its header's buttons).
        if (isRegion(w) && w->property(kRegionProperty).toInt() == int(NuvexFocus::Region::Page) && w->isVisible()) {
            if (QWidget* first = NuvexFocus::firstFocusIn(w)) {
                focusNow(first, Qt::OtherFocusReason);
                return;
            }
        }
    }
}

void installNow()
{
    // Programs without widgets (a QCoreApplication) have no focus to move.
    QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (keys() || !app) return;
    keys() = new FocusKeys(app);
    app->installEventFilter(keys());
    // A control that had the focus and went (its sheet closed, its page rebuilt) leaves it with
    // nothing while the window stays active: then the window takes it, so the keys still reach the
    // program and Tab starts from its first control. A sheet's closing gives it back to its opener
    // after this, as before.
    QObject::connect(app, &QApplication::focusChanged, keys(), [](QWidget*, QWidget* now) {
        if (now) return;
        QTimer::singleShot(0, keys(), [] {
            QWidget* active = QApplication::activeWindow();
            if (!QApplication::focusWidget() && active && active->isVisible()) active->setFocus(Qt::OtherFocusReason);
        });
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installNow)

namespace NuvexFocus {

void install() { installNow(); }

void setRegion(QWidget* widget, Region region)
{
    if (!widget) return;
    widget->setProperty(kRegionProperty, int(region));
    installNow();
}

void setModal(QWidget* widget)
{
    if (widget) widget->setProperty(kModalProperty, true);
}

void beginSheet(QWidget* sheet)
{
    if (!sheet) return;
    installNow();
    sheet->setProperty(kSheetProperty, ++sheetsBegun());   // numbered: a later sheet is a newer one
    auto* openers = new Openers(sheet);
    openers->setObjectName(QStringLiteral("nuvexFocusOpeners"));
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return;
    QWidget* outer = sheetOf(focus);
    openers->list << Opener{focus, outer, focus->objectName()};
    // Opened from inside another sheet: that sheet's openers stand behind this one's.
    if (outer)
        if (auto* more = outer->findChild<Openers*>(QStringLiteral("nuvexFocusOpeners"), Qt::FindDirectChildrenOnly))
            openers->list += more->list;
}

void endSheet(QWidget* sheet)
{
    if (!sheet) return;
    auto* openers = sheet->findChild<Openers*>(QStringLiteral("nuvexFocusOpeners"), Qt::FindDirectChildrenOnly);
    if (!openers) return;
    const QList<Opener> list = openers->list;
    const QPointer<QWidget> window = sheet->window() != sheet ? sheet->window() : nullptr;
    // Once the sheet has gone: it may be half destroyed now.
    const int begunBefore = sheetsBegun();
    QTimer::singleShot(0, qApp, [list, window, begunBefore] { giveBack(list, window, begunBefore, 0); });
}

QWidget* lastFocusIn(QWidget* sheet) { return sheet && keys() ? keys()->lastIn(sheet) : nullptr; }

bool isTabStop(const QWidget* w)
{
    return w && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() &&
           !w->isWindow();
}

QList<QWidget*> readingOrder(QWidget* root) { return orderWith(root, nullptr); }

void setFirstFocus(QWidget* control)
{
    if (control) control->setProperty(kFirstProperty, true);
}

QWidget* firstFocusIn(QWidget* content)
{
    if (!content) return nullptr;
    const QList<QWidget*> order = orderWith(content, nullptr);
    for (QWidget* w : order)
        if (w->property(kFirstProperty).toBool() && isTabStop(w)) return w;
    for (QWidget* w : order)
        if (isTabStop(w)) return w;
    return nullptr;
}

void scrollIntoView(QWidget* widget)
{
    for (QWidget* up = widget ? widget->parentWidget() : nullptr; up; up = up->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(up);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(widget)) continue;
        area->ensureWidgetVisible(widget, 16, 16);
        // A bar laid over the top of the list (a sticky search bar) must not hide the control.
        QWidget* holder = area->parentWidget();
        if (!holder) continue;
        QWidget* viewport = area->viewport();
        const QObjectList& siblings = holder->children();
        for (qsizetype i = siblings.indexOf(area) + 1; i < siblings.size(); ++i) {
            if (!siblings.at(i)->isWidgetType()) continue;
            auto* over = static_cast<QWidget*>(siblings.at(i));
            if (over->isHidden() || over->isWindow()) continue;
            const QRect cover(viewport->mapFrom(holder, over->pos()), over->size());
            const QRect at(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
            if (cover.top() <= 0 && cover.bottom() < viewport->height() / 2 && cover.intersects(at)) {
                QScrollBar* bar = area->verticalScrollBar();
                bar->setValue(bar->value() - (cover.bottom() + 1 + 16 - at.top()));
            }
        }
    }
}

} // namespace NuvexFocus
