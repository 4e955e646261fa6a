#pragma once

namespace zarvo {

// Draws the user to the application when a peer asks to send a file (the user interface answers).
class WindowAttention
{
public:
    virtual ~WindowAttention() = default;

    // Brings the main window forward and asks for attention until the application is active; any thread.
    virtual void bringForward() = 0;
};

} // namespace zarvo
