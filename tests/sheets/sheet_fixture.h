/*
 * Gives the sheet tests a window with a page stack to open sheets in, content of a known size, and
 * a way to observe a sheet's result. A test hands the task it got from opening a sheet to watch(),
 * closes the sheet, calls drainEvents() and then reads the shared ResultWatch.
 */
#pragma once

#include <memory>

#include <QCoreApplication>
#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "toolkit/page_stack.h"

// Follows one sheet's result: set when the opener's continuation has run.
struct ResultWatch {
    // Tells a sheet closed without a value apart from one still open, since value is empty in both
    // cases.
    bool done = false;
    toolkit::PageResult value;
};

// Name and watch are taken by value because the coroutine outlives the call. The order list is a
// bare pointer and must outlive the wait.
inline QCoro::Task<void> watchResult(QCoro::Task<toolkit::PageResult> task, std::shared_ptr<ResultWatch> watch,
                                     QStringList* order = nullptr, QString name = {})
{
    watch->value = co_await task;
    watch->done = true;
    if (order) {
        order->append(name);
    }
}

inline std::shared_ptr<ResultWatch> watch(QCoro::Task<toolkit::PageResult> task, QStringList* order = nullptr,
                                          const QString& name = {})
{
    auto w = std::make_shared<ResultWatch>();
    // The returned task is dropped; the coroutine runs on and reports through the shared watch.
    watchResult(std::move(task), w, order, name);
    return w;
}

// Runs the queued work (result deliveries, deferred deletes) of the current turn.
inline void drainEvents()
{
    // Repeated because handling one event can queue another.
    for (int i = 0; i < 4; ++i) {
        // Named explicitly, as processEvents() does not carry out deferred deletions.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// A content of a fixed natural height.
class FixedContent : public QWidget {
public:
    explicit FixedContent(int naturalHeight, const QString& text = QStringLiteral("content"))
        : m_height(naturalHeight)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        label = new QLabel(text, this);
        layout->addWidget(label, 0, Qt::AlignTop);
    }
    QSize sizeHint() const override { return {200, m_height}; }
    bool hasHeightForWidth() const override { return false; }
    QLabel* label;

private:
    int m_height;
};

// The application's window: a root page stack holding the home page.
struct TestWindow {
    QWidget window;
    toolkit::PageStack* root;
    QWidget* home;

    virtual ~TestWindow() = default;
    explicit TestWindow(QSize size = {1000, 700})
    {
        window.resize(size);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        root = new toolkit::PageStack(&window);
        layout->addWidget(root);
        home = new QWidget;
        home->setObjectName(QStringLiteral("home"));
        root->pushPage(home);
    }
    void show()
    {
        window.show();
        window.activateWindow();
        QCoreApplication::processEvents();
    }
};
