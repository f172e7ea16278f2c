#pragma once

#include <functional>

#include <QUrl>

#include <QCoro/QCoroTask>

namespace engine {

// How the desktop took a file or link handed to it.
enum class DesktopOpen { Opened, NoApp, Failed };

// Hands a local file, a folder or a web link to the desktop's program for it. A started opener
// is not an opened file: on Linux xdg-open's exit status says whether a program took it (3 or 4:
// none is set up for this kind of file). An opener still running after a few seconds has started
// the program it waits for: opened.
QCoro::Task<DesktopOpen> openWithDesktop(QUrl target);

// Tests answer for the desktop ({} restores it).
void setDesktopOpenerForTesting(std::function<DesktopOpen(const QUrl&)> opener);

}  // namespace engine
