#include "ZarvoClient/Backend/Transfer/SendChunkBuffers.h"

#include "ZarvoClient/Backend/Transfer/DirectTransfer.h"

#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace zarvo::DirectTransfer {

namespace {

constexpr size_t storageBytes = chunksInFlight * size_t(chunkBytes);

char* map()
{
    // Whole pages of their own, which madvise needs.
    void* mapped = ::mmap(nullptr, storageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    return static_cast<char*>(mapped);
}

} // namespace

SendChunkBuffers::SendChunkBuffers()
    : m_storage(map())
{
    // Taken from the back: the first chunks go to the buffers prefaultNext() maps first.
    for (size_t i = chunksInFlight; i-- > 0;)
        m_free.push_back(m_storage + i * size_t(chunkBytes));
}

SendChunkBuffers::~SendChunkBuffers()
{
    ::munmap(m_storage, storageBytes);
}

bool SendChunkBuffers::prefaultNext()
{
    if (m_prefaulted == chunksInFlight)
        return false;
    char* const buffer = m_storage + m_prefaulted * size_t(chunkBytes);
    ::madvise(buffer, size_t(chunkBytes), MADV_POPULATE_WRITE);
    const auto page = size_t(::sysconf(_SC_PAGESIZE));
    for (size_t offset = 0; offset < size_t(chunkBytes); offset += page)
        static_cast<volatile char*>(buffer)[offset] = 0;
    return ++m_prefaulted < chunksInFlight;
}

char* SendChunkBuffers::take(std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_mutex);
    if (!m_returned.wait_for(lock, wait, [this] { return !m_free.empty(); }))
        return nullptr;
    char* buffer = m_free.back();
    m_free.pop_back();
    return buffer;
}

zmq::message_t SendChunkBuffers::message(char* buffer, size_t size)
{
    return zmq::message_t(buffer, size, &SendChunkBuffers::messageClosed, this);
}

void SendChunkBuffers::giveBack(char* buffer)
{
    {
        std::lock_guard lock(m_mutex);
        m_free.push_back(buffer);
    }
    m_returned.notify_one();
}

void SendChunkBuffers::messageClosed(void* data, void* hint)
{
    static_cast<SendChunkBuffers*>(hint)->giveBack(static_cast<char*>(data));
}

} // namespace zarvo::DirectTransfer
