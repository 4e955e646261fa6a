#pragma once

#include "ZarvoClient/RemoteDesktop/RemoteDesktopError.h"

#include <QImage>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>

struct pw_thread_loop;

namespace zarvo {

// Reads the video of one PipeWire node (a screen the desktop portal shares) on PipeWire's own thread and hands
// on its newest picture at most once per interval; a picture that arrives sooner waits for the interval's end,
// so the last change is never lost when the screen goes still.
class PipeWireScreen final
{
public:
    // Called on PipeWire's thread.
    using OnImage = std::function<void(const QImage& image)>;
    // Called once on PipeWire's thread when the stream ends without stop(): the shared screen's node went away or
    // the stream failed; the text says which, in words.
    using OnEnded = std::function<void(const QString& what)>;

    // Whether PipeWire can be loaded; the error says what to install.
    static std::expected<void, RemoteDesktopError> available();
    // Takes `remote`, the descriptor of the PipeWire remote, also on failure.
    static std::expected<std::unique_ptr<PipeWireScreen>, RemoteDesktopError> open(
        int remote, quint32 node, std::chrono::milliseconds interval, OnImage onImage, OnEnded onEnded = {});
    ~PipeWireScreen();
    PipeWireScreen(const PipeWireScreen&) = delete;
    PipeWireScreen& operator=(const PipeWireScreen&) = delete;

    // Destroys the stream and leaves the remote; later calls do nothing.
    void stop();

    struct Parts;

private:
    explicit PipeWireScreen(std::unique_ptr<Parts> parts);

    std::unique_ptr<Parts> m_parts;
};

} // namespace zarvo
