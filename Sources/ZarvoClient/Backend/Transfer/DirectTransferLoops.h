#pragma once

#include "ZarvoClient/Backend/Transfer/DirectTransfer.h"

#include <QString>

#include <expected>
#include <functional>

// The loops of both sides of a transfer over a socket already set up; send() and receive() make the socket.
namespace zarvo::DirectTransfer {

class ReceiverSocket;
class SenderSocket;
class SendChunkBuffers;

// Waits for the metadata from senderAddress, then takes the file from that connection alone into a part file
// beside destination, answering as it goes; lands the file and answers where it landed.
std::expected<QString, TransferError> receiveFile(ReceiverSocket& socket, const QString& destination,
    qint64 expectedSize, const QString& senderAddress, const std::function<bool()>& isCancelled,
    const Progress& onProgress, const Timings& timings);

// Connects to address:port and sends the size bytes of file (named after filePath) in chunks from buffers.
std::expected<void, TransferError> sendFile(SenderSocket& socket, SendChunkBuffers& buffers, int file, qint64 size,
    const QString& filePath, const QString& address, quint16 port, TransferCancellation& cancellation,
    const Progress& onProgress, const Timings& timings);

} // namespace zarvo::DirectTransfer
