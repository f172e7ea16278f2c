#pragma once

#include <QObject>
#include <functional>

namespace toolkit {

// Runs fn once the current event (and the frame it leads to) is done, and only while `guard`
// lives: hover and press state changes go through this so they never happen inside the dispatch of
// the pointer event that caused them.
void scheduleAfterPointerUpdate(QObject* guard, std::function<void()> fn);

// Runs fn as a microtask: queued behind the current event, dropped when guard is gone.
void scheduleMicrotask(QObject* guard, std::function<void()> fn);

} // namespace toolkit
