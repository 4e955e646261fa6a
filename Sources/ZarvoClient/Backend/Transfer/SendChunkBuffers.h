#pragma once

#include <zmq.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace zarvo::DirectTransfer {

// Chunks handed to ZeroMQ at once; the socket's own buffers keep the connection busy beyond them.
inline constexpr size_t chunksInFlight = 4;

// The chunks' memory, handed to ZeroMQ without a copy and given back once it has sent them: the file is read
// into the same few buffers, warm in the cache, instead of a fresh allocation per chunk.
class SendChunkBuffers final
{
public:
    SendChunkBuffers();
    ~SendChunkBuffers();
    SendChunkBuffers(const SendChunkBuffers&) = delete;
    SendChunkBuffers& operator=(const SendChunkBuffers&) = delete;

    // Maps the pages of one more buffer; false once every buffer is mapped. Called while the receiver answers
    // the metadata, so the first chunks are read into mapped pages: a first touch costs far more than the copy
    // into the page (on a virtual machine ~10 µs a page). Populating a buffer in one call halves that; the
    // touches map whatever it left out.
    bool prefaultNext();
    // A free buffer of chunkBytes; null when ZeroMQ gave none back within the wait.
    char* take(std::chrono::milliseconds wait);
    // The first size bytes of a buffer from take(), as a message that gives the buffer back when ZeroMQ is done.
    zmq::message_t message(char* buffer, size_t size);
    void giveBack(char* buffer);

private:
    // On ZeroMQ's I/O thread, or on whichever thread closes a message never sent.
    static void messageClosed(void* data, void* hint);

    char* m_storage;
    size_t m_prefaulted = 0;
    std::mutex m_mutex;
    std::condition_variable m_returned;
    std::vector<char*> m_free;
};

} // namespace zarvo::DirectTransfer
