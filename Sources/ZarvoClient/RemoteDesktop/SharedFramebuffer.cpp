#include "ZarvoClient/RemoteDesktop/SharedFramebuffer.h"

#include <QtEndian>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <utility>

namespace zarvo {

namespace {

// The viewer's layout: a header whose first word counts paints (odd while one is under way), then the rows.
constexpr qsizetype headerBytes = 64;
constexpr int largestSide = 16384;
// A paint names at most a few hundred rects; far more is not the viewer.
constexpr qsizetype mostRects = 4096;
constexpr qsizetype rectBytes = 16;

std::unexpected<QString> refused(const QString& reason)
{
    return std::unexpected(reason);
}

} // namespace

std::expected<SharedFramebuffer, QString> SharedFramebuffer::map(int descriptor, QSize size)
{
    struct Closer
    {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer { descriptor };
    if (size.width() <= 0 || size.height() <= 0 || size.width() > largestSide || size.height() > largestSide)
        return refused(
            QStringLiteral("a shared screen of %1×%2 pixels is refused").arg(size.width()).arg(size.height()));
    const int seals = ::fcntl(descriptor, F_GET_SEALS);
    if (seals < 0 || (seals & (F_SEAL_SHRINK | F_SEAL_GROW)) != (F_SEAL_SHRINK | F_SEAL_GROW))
        return refused(QStringLiteral("the shared screen's memory file is not sealed against shrinking and growing"));
    const qsizetype length = headerBytes + qsizetype(size.width()) * size.height() * 4;
    struct stat status
    {
    };
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size != length)
        return refused(QStringLiteral("the shared screen's memory file holds %1 bytes, not the %2 of a %3×%4 screen")
                           .arg(qint64(status.st_size))
                           .arg(length)
                           .arg(size.width())
                           .arg(size.height()));
    void* mapping = ::mmap(nullptr, size_t(length), PROT_READ, MAP_SHARED, descriptor, 0);
    if (mapping == MAP_FAILED)
        return refused(QStringLiteral("the shared screen's memory file cannot be mapped"));
    return SharedFramebuffer(static_cast<const uchar*>(mapping), length, size);
}

SharedFramebuffer::SharedFramebuffer(const uchar* mapping, qsizetype length, QSize size)
    : m_mapping(mapping)
    , m_length(length)
    , m_size(size)
{
}

SharedFramebuffer::~SharedFramebuffer()
{
    if (m_mapping)
        ::munmap(const_cast<uchar*>(m_mapping), size_t(m_length));
}

SharedFramebuffer::SharedFramebuffer(SharedFramebuffer&& other) noexcept
    : m_mapping(std::exchange(other.m_mapping, nullptr))
    , m_length(other.m_length)
    , m_size(other.m_size)
    , m_waiting(std::move(other.m_waiting))
{
}

SharedFramebuffer& SharedFramebuffer::operator=(SharedFramebuffer&& other) noexcept
{
    if (this != &other) {
        if (m_mapping)
            ::munmap(const_cast<uchar*>(m_mapping), size_t(m_length));
        m_mapping = std::exchange(other.m_mapping, nullptr);
        m_length = other.m_length;
        m_size = other.m_size;
        m_waiting = std::move(other.m_waiting);
    }
    return *this;
}

const quint32* SharedFramebuffer::paintCount() const
{
    return reinterpret_cast<const quint32*>(m_mapping);
}

std::expected<void, QString> SharedFramebuffer::addPainted(QByteArrayView rects)
{
    if (rects.size() % rectBytes != 0 || rects.size() / rectBytes > mostRects)
        return refused(QStringLiteral("a painted message of %1 bytes is not a list of rects").arg(rects.size()));
    QRegion painted;
    for (qsizetype at = 0; at < rects.size(); at += rectBytes) {
        const char* field = rects.data() + at;
        const qint64 x = qFromLittleEndian<qint32>(field);
        const qint64 y = qFromLittleEndian<qint32>(field + 4);
        const qint64 w = qFromLittleEndian<qint32>(field + 8);
        const qint64 h = qFromLittleEndian<qint32>(field + 12);
        if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > m_size.width() || y + h > m_size.height())
            return refused(QStringLiteral("the painted rect %1,%2 %3×%4 does not lie inside the %5×%6 screen")
                               .arg(x)
                               .arg(y)
                               .arg(w)
                               .arg(h)
                               .arg(m_size.width())
                               .arg(m_size.height()));
        painted += QRect(int(x), int(y), int(w), int(h));
    }
    m_waiting += painted;
    return {};
}

// The reader's side of the paint count: a copy is whole when the count was even before it and unchanged after.
bool SharedFramebuffer::copyWaiting(const std::function<void(QRect rect, const uchar* pixels)>& copy)
{
    if (m_waiting.isEmpty())
        return true;
    const quint32 before = __atomic_load_n(paintCount(), __ATOMIC_ACQUIRE);
    if (before % 2 == 1)
        return false;
    const uchar* pixels = m_mapping + headerBytes;
    for (const QRect& rect : m_waiting)
        copy(rect, pixels + (qsizetype(rect.y()) * m_size.width() + rect.x()) * 4);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (__atomic_load_n(paintCount(), __ATOMIC_RELAXED) != before)
        return false;
    m_waiting = {};
    return true;
}

} // namespace zarvo
