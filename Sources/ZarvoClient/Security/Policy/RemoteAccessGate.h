#pragma once

namespace zarvo {

// What remote desktop asks before starting a session. Safe to call from any thread.
class RemoteAccessGate
{
public:
    virtual ~RemoteAccessGate() = default;

    // Asked before a desktop or frame session.
    virtual bool blocksRemoteDesktop() const = 0;
    // Asked before a terminal session.
    virtual bool blocksRemoteTerminal() const = 0;
};

} // namespace zarvo
