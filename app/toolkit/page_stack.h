#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "toolkit/completer.h"

namespace toolkit {

using PageResult = std::optional<QVariant>;

// A page with a transition of its own. A plain QWidget pushed on a PageStack is an opaque page
// that appears and leaves at once; a Route may be translucent (the pages below stay on screen)
// and animates its own entrance and exit.
class Route : public QWidget {
    Q_OBJECT
public:
    explicit Route(QWidget* parent = nullptr) : QWidget(parent) {}

    // false: the page below stays visible under this one.
    virtual bool isOpaque() const { return true; }

    // Called once the route is on the stack and laid out.
    virtual void didPush() {}
    // Called when the route has been popped; the stack deletes the route after `done` runs
    // (at once when it is never called back, see PageStack::pop).
    virtual void didPop(std::function<void()> done) { done(); }
};

// A stack of pages filling its own area; only the top page (and the pages under translucent
// routes) are shown, the others keep their state hidden. Each push hands back the page's result,
// delivered on a later turn of the event loop after the page is popped.
//
// A stack normally never pops its last page (the application's root page stays). A stack that
// hosts one self-contained sheet allows it: popping the last page then reports lastPagePopped.
class PageStack : public QWidget {
    Q_OBJECT
public:
    explicit PageStack(QWidget* parent = nullptr);
    ~PageStack() override;

    // Takes ownership of the page and shows it on top. The result is the value the page was
    // popped with (nothing when popped without one, or when the stack goes away first).
    QCoro::Task<PageResult> push(QWidget* page);
    // The same without a task, for callers that follow the page through signals.
    Completer<PageResult> pushPage(QWidget* page);

    // Pops the top page with the value; false (nothing happens) when the stack is empty or when
    // it would pop the last page of a stack that keeps it.
    bool pop(PageResult value = std::nullopt);
    bool canPop() const;

    void setAllowsPoppingLastPage(bool allow) { m_allowsPoppingLastPage = allow; }
    bool allowsPoppingLastPage() const { return m_allowsPoppingLastPage; }

    int depth() const { return int(m_pages.size()); }
    QWidget* topPage() const;
    QWidget* pageAt(int index) const;

    // The nearest stack at or above the widget (walking the parent chain), or nullptr.
    static PageStack* of(const QWidget* context);
    // The outermost stack above the widget: the application's root page stack.
    static PageStack* rootOf(const QWidget* context);
    // Pops the nearest stack of the context (see pop). false when there is none or it keeps its page.
    static bool popFrom(const QWidget* context, PageResult value = std::nullopt);

signals:
    void pushed(QWidget* page);
    void popped(QWidget* page, const toolkit::PageResult& value);
    // The stack's last page was popped (only for a stack that allows it).
    void lastPagePopped(const toolkit::PageResult& value);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Entry {
        QPointer<QWidget> page;
        Completer<PageResult> result;
    };
    void updateVisibility();
    void finishLeaving(QWidget* page);

    QList<Entry> m_pages;
    QList<QPointer<QWidget>> m_leaving;   // popped routes still running their exit
    bool m_allowsPoppingLastPage = false;
};

} // namespace toolkit
