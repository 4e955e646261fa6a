#pragma once

#include "ZarvoClient/Backend/Transfer/TransferCancellation.h"
#include "ZarvoClient/Core/DirectTransferError.h"

#include <QString>

#include <chrono>
#include <expected>
#include <functional>

// One file from one device to another inside the tunnel, over ZeroMQ on TCP port 5555: a DEALER sender
// and a ROUTER receiver, one context and one socket per transfer. Both sides block their thread until the
// transfer ends, see a cancellation within half a second and log to "cnf/qkd_transfer.log".
namespace zarvo::DirectTransfer {

using TransferError = DirectTransferError;

inline constexpr quint16 port = 5555;
inline constexpr qint64 chunkBytes = 256 * 1024;
// A chunk, or a header with room to spare: the receiver disconnects a sender whose frame is larger.
inline constexpr qint64 largestFrameBytes = chunkBytes + 64 * 1024;

// How long each side waits and how often it looks; tests shorten them.
struct Timings
{
    std::chrono::milliseconds metadataAnswer { std::chrono::seconds(60) };
    std::chrono::milliseconds finalAnswer { std::chrono::seconds(120) };
    std::chrono::milliseconds fileEndResend { std::chrono::seconds(10) };
    std::chrono::milliseconds metadataArrival { std::chrono::seconds(180) };
    std::chrono::milliseconds idle { std::chrono::seconds(120) };
    // How often the receiver tells the bytes it took, and the sender looks for it while chunks go out (each look
    // costs system calls).
    std::chrono::milliseconds acknowledgement { 200 };
    std::chrono::milliseconds answerCheck { 50 };
};

// (bytes done, bytes in total)
using Progress = std::function<void(qint64, qint64)>;

// Passes progress on at most every 50 ms, and always the first report and each one that reaches the total: no
// screen shows more, and in the client every report is a job for the GUI thread.
class ProgressPace final
{
public:
    explicit ProgressPace(const Progress& onProgress)
        : m_onProgress(onProgress)
    {
    }
    void operator()(qint64 done, qint64 total);

private:
    const Progress& m_onProgress;
    std::chrono::steady_clock::time_point m_next = std::chrono::steady_clock::time_point::min();
};

// Succeeds once the receiver confirmed the whole file.
std::expected<void, TransferError> send(const QString& filePath, const QString& address, quint16 port,
    TransferCancellation& cancellation, const Progress& onProgress, const Timings& timings = {});

// Binds bindAddress:port, takes one file from senderAddress (the consented peer's tunnel address; messages
// from anywhere else are ignored) and lands it at the first free name from destination on. expectedSize 0
// accepts any size. Answers the path the file landed at.
std::expected<QString, TransferError> receive(const QString& bindAddress, const QString& destination, quint16 port,
    qint64 expectedSize, const QString& senderAddress, const std::function<bool()>& isCancelled,
    const std::function<void()>& onBound, const Progress& onProgress, const Timings& timings = {});

// The path itself when nothing is there, else "base (n).ext" with the first free n.
QString uniqueName(const QString& path);

// Appends one line to the transfer log; any thread.
void record(const QString& text);

// Keeps the chunk buffers' memory with the process instead of handing it back to the system after every
// chunk; send() and receive() call it. Once per process, later calls do nothing.
void keepChunkMemory();

} // namespace zarvo::DirectTransfer
