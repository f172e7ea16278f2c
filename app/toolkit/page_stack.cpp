/*
 * Keeps a list of pages in one area, shows the ones that can be seen and hands each opener a
 * result. A pushed page becomes a child of the stack and gets an entry pairing it with its
 * completer; a pop removes that entry, completes it and then lets the page leave. Popped routes
 * move to m_leaving until their exit reports back, so they are no longer counted by depth or
 * visibility but still follow resizes. The static helpers find a stack by walking up the parents
 * of a widget.
 */
#include "toolkit/page_stack.h"

#include <QResizeEvent>

namespace toolkit {

PageStack::PageStack(QWidget* parent) : QWidget(parent) {}

PageStack::~PageStack()
{
    // A page that never got popped still answers its opener, with nothing.
    for (auto& entry : m_pages) {
        entry.result.complete(std::nullopt);
    }
}

QCoro::Task<PageResult> PageStack::push(QWidget* page)
{
    return pushPage(page).future();
}

Completer<PageResult> PageStack::pushPage(QWidget* page)
{
    Completer<PageResult> result;
    // With no page nothing is stacked or signalled, and the opener gets an empty result at once.
    if (!page) {
        result.complete(std::nullopt);
        return result;
    }
    // Reparenting hides a widget, so the page is placed first and then shown by updateVisibility.
    page->setParent(this);
    page->setGeometry(rect());
    m_pages.append(Entry{page, result});
    updateVisibility();
    page->raise();
    // Leaving routes stay above the newcomer until their exit has run.
    for (const auto& leaving : m_leaving) {
        if (leaving) {
            leaving->raise();
        }
    }
    if (auto* route = qobject_cast<Route*>(page)) {
        route->didPush();
    }
    emit pushed(page);
    return result;
}

bool PageStack::canPop() const
{
    // One page gives false unless popping the last is allowed; an empty stack gives false either
    // way.
    return m_pages.size() > 1 || (m_allowsPoppingLastPage && !m_pages.isEmpty());
}

bool PageStack::pop(PageResult value)
{
    if (!canPop()) {
        return false;
    }
    Entry entry = m_pages.takeLast();
    QWidget* page = entry.page;
    // Noted before any callback runs, since one of them could push another page.
    const bool wasLast = m_pages.isEmpty();
    entry.result.complete(value);
    // The entry is already off the list, so the pages below are shown before the exit starts and
    // appear behind it.
    updateVisibility();
    if (page) {
        if (auto* route = qobject_cast<Route*>(page)) {
            m_leaving.append(route);
            // Clicks during the exit go to the page underneath instead of the one leaving.
            route->setAttribute(Qt::WA_TransparentForMouseEvents);
            // An exit may finish after the stack or the route is destroyed, so the callback checks
            // both.
            QPointer<PageStack> self(this);
            QPointer<QWidget> guard(route);
            route->didPop([self, guard] {
                if (self && guard) {
                    self->finishLeaving(guard);
                }
            });
        } else {
            finishLeaving(page);
        }
    }
    // The pointer is still usable by receivers because finishLeaving defers the deletion.
    emit popped(page, value);
    if (wasLast) {
        emit lastPagePopped(value);
    }
    return true;
}

void PageStack::finishLeaving(QWidget* page)
{
    m_leaving.removeAll(page);
    m_leaving.removeAll(nullptr);
    page->hide();
    // Deferred: the pop may come from inside one of the page's own event handlers.
    page->deleteLater();
}

QWidget* PageStack::topPage() const
{
    return m_pages.isEmpty() ? nullptr : m_pages.last().page.data();
}

QWidget* PageStack::pageAt(int index) const
{
    return index >= 0 && index < m_pages.size() ? m_pages.at(index).page.data() : nullptr;
}

void PageStack::updateVisibility()
{
    // Everything from the topmost opaque page upwards is on screen.
    int firstShown = 0;
    // With opaque A, opaque B and translucent C, the search stops at B: A is hidden, B and C are
    // shown. If no page is opaque, firstShown stays 0 and all are shown.
    for (int i = int(m_pages.size()) - 1; i >= 0; --i) {
        auto* route = qobject_cast<Route*>(m_pages.at(i).page.data());
        if (!route || route->isOpaque()) {
            firstShown = i;
            break;
        }
    }
    for (int i = 0; i < m_pages.size(); ++i) {
        if (QWidget* page = m_pages.at(i).page) {
            page->setVisible(i >= firstShown);
        }
    }
}

void PageStack::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    for (const auto& entry : m_pages) {
        if (entry.page) {
            entry.page->setGeometry(rect());
        }
    }
    for (const auto& leaving : m_leaving) {
        if (leaving) {
            leaving->setGeometry(rect());
        }
    }
}

PageStack* PageStack::of(const QWidget* context)
{
    for (auto* w = const_cast<QWidget*>(context); w; w = w->parentWidget()) {
        if (auto* stack = qobject_cast<PageStack*>(w)) {
            return stack;
        }
    }
    return nullptr;
}

PageStack* PageStack::rootOf(const QWidget* context)
{
    // Keeps overwriting root on the way up, so the last stack met, the outermost, wins.
    PageStack* root = nullptr;
    for (auto* w = const_cast<QWidget*>(context); w; w = w->parentWidget()) {
        if (auto* stack = qobject_cast<PageStack*>(w)) {
            root = stack;
        }
    }
    return root;
}

bool PageStack::popFrom(const QWidget* context, PageResult value)
{
    auto* stack = of(context);
    return stack && stack->pop(std::move(value));
}

} // namespace toolkit
