#include "services/waiting.h"

#include <unordered_set>
#include <utility>

#include <QCoreApplication>
#include <QTimer>

namespace waiting {
namespace {

// A call waiting for its turn. Dropped without having run (its queued event deleted), it runs
// as cancelled.
struct Pending {
    std::function<void(bool)> fn;
    ~Pending();
    void run(bool cancelled)
    {
        auto call = std::exchange(fn, nullptr);
        if (call)
            call(cancelled);
    }
};

struct Program {
    QObject* waker = nullptr;            // receives the queued calls
    QObject* scope = nullptr;            // parent of the pauses that have no owner
    QPointer<QCoreApplication> app;      // the application they belong to
    bool ending = false;
    std::unordered_set<Pending*> pending;
};

Program& program()
{
    // Never destroyed: completers held by other statics may still end at the program's exit.
    static auto* p = new Program;
    return *p;
}

Pending::~Pending()
{
    program().pending.erase(this);
    run(true);
}

// Runs while the application object is being destroyed (its post routines come before the
// platform and the event dispatcher go): every call still queued runs now, cancelled, and the
// pauses without an owner end.
void endProgram()
{
    Program& p = program();
    p.ending = true;
    while (!p.pending.empty()) {
        Pending* next = *p.pending.begin();
        p.pending.erase(p.pending.begin());
        next->run(true);
    }
    delete std::exchange(p.scope, nullptr);
    delete std::exchange(p.waker, nullptr);
}

// The application object in charge, or nullptr. A new one (tests may make several, one after
// the other) starts afresh.
QCoreApplication* application()
{
    Program& p = program();
    auto* app = QCoreApplication::instance();
    if (app && p.app.data() != app) {
        p.app = app;
        p.ending = false;
        p.waker = new QObject;
        p.scope = new QObject;
        qAddPostRoutine(endProgram);
    }
    return app;
}

} // namespace

void rethrowIfCancelled()
{
    try {
        throw;
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
    }
}

bool ending()
{
    application();
    return program().ending;
}

void later(std::function<void(bool cancelled)> fn)
{
    QCoreApplication* app = application();
    if (program().ending) {
        fn(true);
        return;
    }
    if (!app) {
        fn(false);
        return;
    }
    QObject* receiver = program().waker;
    auto call = std::make_shared<Pending>();
    call->fn = std::move(fn);
    program().pending.insert(call.get());
    QMetaObject::invokeMethod(receiver, [call] {
        program().pending.erase(call.get());
        call->run(false);
    }, Qt::QueuedConnection);
}

struct Pause::State {
    std::coroutine_handle<> handle;
    bool settled = false;
    bool cancelled = false;
};

Pause::Pause(std::chrono::milliseconds duration, QObject* owner)
    : m_duration(duration), m_owner(owner), m_ownerGiven(owner != nullptr), m_state(std::make_shared<State>())
{
}

void Pause::await_suspend(std::coroutine_handle<> handle)
{
    m_state->handle = handle;
    const std::shared_ptr<State> state = m_state;
    const auto settle = [state](bool cancelled) {
        if (state->settled)
            return;
        state->settled = true;
        later([state, cancelled](bool dropped) {
            state->cancelled = cancelled || dropped;
            state->handle.resume();
        });
    };
    QObject* parent = m_owner.data();
    if (!parent && !m_ownerGiven && application() && !ending())
        parent = program().scope;
    if (!parent) {
        // The owner is already gone, or the program is ending.
        settle(true);
        return;
    }
    auto* timer = new QTimer(parent);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [settle, timer] {
        settle(false);
        timer->deleteLater();
    });
    // Deleted with its owner before it fired: the wait ends as cancelled.
    QObject::connect(timer, &QObject::destroyed, [settle] { settle(true); });
    timer->start(m_duration);
}

void Pause::await_resume() const
{
    if (m_state->cancelled)
        throw Cancelled{};
}

} // namespace waiting
