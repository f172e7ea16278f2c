#pragma once

#include <functional>

// Runs callback after the next frame has been drawn, once the work of the event in progress is
// done. Hover handlers use it so a state change never happens during pointer dispatch or a frame.
// It does not ask for a frame itself.
void scheduleAfterPointerUpdate(std::function<void()> callback);

// The toolkit plugs in its post-frame scheduler here: it must call the given function once, after
// the next frame. Without one, the next turn of the event loop stands in for the frame.
using PostFrameScheduler = std::function<void(std::function<void()>)>;
void setPostFrameScheduler(PostFrameScheduler scheduler);
