#pragma once

namespace zarvo {

// Shuts a socket down both ways, so a thread blocked on it wakes, closes it and sets it to -1; nothing
// for -1.
void shutdownAndClose(int& descriptor);

} // namespace zarvo
