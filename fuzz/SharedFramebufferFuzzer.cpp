#include "FuzzSupport.h"
#include "ZarvoClient/RemoteDesktop/SharedFramebuffer.h"

#include <QtEndian>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using zarvo::fuzz::require;

constexpr qsizetype headerBytes = 64;
constexpr qsizetype mostRects = 4096;

// The viewer's side: the memory file it shares, its paint count, and pixels that tell where they are.
class Viewer final
{
public:
    Viewer(QSize size, bool sealed, qsizetype extraBytes)
        : m_mapped(headerBytes + qsizetype(size.width()) * size.height() * 4 + extraBytes)
    {
        m_file = ::memfd_create("screen", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        require(m_file >= 0 && ::ftruncate(m_file, m_mapped) == 0, "a screen file is made");
        m_memory
            = static_cast<uchar*>(::mmap(nullptr, size_t(m_mapped), PROT_READ | PROT_WRITE, MAP_SHARED, m_file, 0));
        require(m_memory != MAP_FAILED, "the viewer maps its screen");
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                uchar* pixel = m_memory + headerBytes + (qsizetype(y) * size.width() + x) * 4;
                pixel[0] = uchar(x);
                pixel[1] = uchar(y);
            }
        }
        if (sealed)
            require(::fcntl(m_file, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW) == 0, "the screen file is sealed");
    }
    ~Viewer()
    {
        ::munmap(m_memory, size_t(m_mapped));
        ::close(m_file);
    }
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    // A descriptor of the file for the client, which closes it.
    int handOver() const { return ::fcntl(m_file, F_DUPFD_CLOEXEC, 0); }
    // Starts or ends a paint.
    void paint() { __atomic_add_fetch(reinterpret_cast<quint32*>(m_memory), 1, __ATOMIC_RELEASE); }
    bool painting() const { return __atomic_load_n(reinterpret_cast<quint32*>(m_memory), __ATOMIC_ACQUIRE) % 2 == 1; }

private:
    qsizetype m_mapped;
    int m_file = -1;
    uchar* m_memory = nullptr;
};

// The rects of a painted message, when it is a list of them.
std::optional<QList<QRect>> rectsOf(QByteArrayView message, QSize screen)
{
    if (message.size() % 16 != 0 || message.size() / 16 > mostRects)
        return std::nullopt;
    QList<QRect> rects;
    for (qsizetype at = 0; at < message.size(); at += 16) {
        const auto field = [&](int offset) { return qint64(qFromLittleEndian<qint32>(message.data() + at + offset)); };
        const qint64 x = field(0), y = field(4), w = field(8), h = field(12);
        if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > screen.width() || y + h > screen.height())
            return std::nullopt;
        rects.append(QRect(int(x), int(y), int(w), int(h)));
    }
    return rects;
}

} // namespace

// The viewer of a remote session handing its screen over: the size (one byte each side), how the file is made
// (bit 0 unsealed, bit 1 a word too long, bit 2 a side of 0), then operations: 0 a painted message of the length the
// next two bytes give, 1 a copy, 2 a copy the viewer paints during, 3 the viewer starting or ending a paint.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const QSize screen(data[2] & 4 ? 0 : data[0] % 32 + 1, data[1] % 32 + 1);
    Viewer viewer(screen, !(data[2] & 1), data[2] & 2 ? 4 : 0);
    auto shared = zarvo::SharedFramebuffer::map(viewer.handOver(), screen);
    require(shared.has_value() == !(data[2] & 7), "only a sealed file of the screen's size is mapped");
    if (!shared)
        return 0;

    QRegion waiting;
    for (std::size_t at = 3; at < size;) {
        const std::uint8_t operation = data[at++] % 4;
        if (operation == 0) {
            const std::size_t length
                = at + 2 <= size ? std::min<std::size_t>(qFromLittleEndian<quint16>(data + at), size - at - 2) : 0;
            at = std::min(at + 2, size);
            const QByteArrayView message(data + at, qsizetype(length));
            at += length;
            const auto rects = rectsOf(message, screen);
            require(shared->addPainted(message).has_value() == rects.has_value(),
                "a list of rects inside the screen is taken, anything else refused");
            for (const QRect& rect : rects.value_or(QList<QRect>()))
                waiting += rect;
        } else if (operation == 3) {
            viewer.paint();
        } else {
            const bool paintedBefore = viewer.painting();
            QRegion copied;
            qint64 copiedArea = 0;
            bool paintedDuring = false;
            const bool whole = shared->copyWaiting([&](QRect rect, const uchar* pixels) {
                require(QRect(QPoint(), screen).contains(rect), "a copied rect lies inside the screen");
                for (int y = 0; y < rect.height(); ++y) {
                    for (int x = 0; x < rect.width(); ++x) {
                        const uchar* pixel = pixels + (qsizetype(y) * screen.width() + x) * 4;
                        require(pixel[0] == rect.x() + x && pixel[1] == rect.y() + y, "a rect's pixels are its own");
                    }
                }
                copied += rect;
                copiedArea += qint64(rect.width()) * rect.height();
                if (operation == 2 && !paintedDuring) {
                    viewer.paint();
                    paintedDuring = true;
                }
            });
            if (waiting.isEmpty()) {
                require(whole && copied.isEmpty(), "nothing waiting is nothing to copy");
                continue;
            }
            if (paintedBefore) {
                require(!whole && copied.isEmpty(), "nothing is copied while the viewer paints");
                continue;
            }
            require(copied == waiting, "a copy reads every rect painted since the last whole one");
            qint64 area = 0;
            for (const QRect& rect : waiting)
                area += qint64(rect.width()) * rect.height();
            require(copiedArea == area, "a copy reads each pixel once");
            require(whole == (operation == 1), "a copy is whole unless the viewer painted meanwhile");
            if (whole)
                waiting = QRegion();
            if (paintedDuring)
                viewer.paint(); // the paint under way ends
        }
    }
    return 0;
}
