#pragma once

namespace engine {

// With GRANIVO_STARTUP_TRACE=1 in the environment, each call prints one line on stderr: the
// milliseconds since the engine library was loaded (the dynamic loader has mapped and relocated
// every library by then), the process's CPU time since exec, and the step that just ended.
// Without the variable a call costs one branch.
void startupMark(const char* step);
bool startupTraceOn();

} // namespace engine
