#pragma once

#include <functional>

namespace zarvo {

// Runs the job on the GUI thread's event loop, later, whatever thread calls it.
// Without an application object the job is dropped: nothing would ever run it.
void runOnMainThread(std::function<void()> job);

} // namespace zarvo
