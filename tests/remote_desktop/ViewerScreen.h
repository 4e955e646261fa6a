#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QRect>
#include <QSize>
#include <QtEndian>

#include <initializer_list>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace zarvo::test {

// The viewer's side of a shared screen, laid out as zarvo_rdp_mac makes it: a memory file with the paint count,
// then rows of RGBX pixels.
class ViewerScreen
{
public:
    ViewerScreen(const ViewerScreen&) = delete;
    ViewerScreen& operator=(const ViewerScreen&) = delete;
    explicit ViewerScreen(QSize size, qsizetype extraBytes = 0, int seals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL)
        : m_size(size)
        , m_length(64 + qsizetype(size.width()) * size.height() * 4 + extraBytes)
    {
        m_descriptor = ::memfd_create("test-screen", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (m_descriptor < 0 || ::ftruncate(m_descriptor, m_length) != 0
            || (seals != 0 && ::fcntl(m_descriptor, F_ADD_SEALS, seals) != 0))
            return;
        void* mapping = ::mmap(nullptr, size_t(m_length), PROT_READ | PROT_WRITE, MAP_SHARED, m_descriptor, 0);
        m_mapping = mapping == MAP_FAILED ? nullptr : static_cast<uchar*>(mapping);
    }
    ~ViewerScreen()
    {
        if (m_mapping)
            ::munmap(m_mapping, size_t(m_length));
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    bool isMade() const { return m_mapping != nullptr; }
    // A descriptor of its own, for the reader to take.
    int handOut() const { return ::fcntl(m_descriptor, F_DUPFD_CLOEXEC, 0); }
    void beginPaint() { ++count(); }
    void endPaint() { ++count(); }
    // Without the paint count: the caller brackets it. The fourth byte of each pixel is left as the viewer's is.
    void fill(QRect rect, QColor colour)
    {
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x) {
                uchar* pixel = m_mapping + 64 + (qsizetype(y) * m_size.width() + x) * 4;
                pixel[0] = uchar(colour.red());
                pixel[1] = uchar(colour.green());
                pixel[2] = uchar(colour.blue());
                pixel[3] = 0;
            }
    }
    void paint(QRect rect, QColor colour)
    {
        beginPaint();
        fill(rect, colour);
        endPaint();
    }

private:
    quint32& count() { return *reinterpret_cast<quint32*>(m_mapping); }

    QSize m_size;
    qsizetype m_length;
    int m_descriptor = -1;
    uchar* m_mapping = nullptr;
};

// A "painted" message's payload from its fields as sent: x, y, width, height of each rect (any values, even
// those no QRect holds).
inline QByteArray paintedFields(std::initializer_list<qint32> fields)
{
    QByteArray bytes;
    for (const qint32 value : fields) {
        char field[4];
        qToLittleEndian<qint32>(value, field);
        bytes.append(field, 4);
    }
    return bytes;
}

// A "painted" message's payload.
inline QByteArray paintedRects(const QList<QRect>& rects)
{
    QByteArray bytes;
    for (const QRect& rect : rects)
        bytes += paintedFields({ rect.x(), rect.y(), rect.width(), rect.height() });
    return bytes;
}

} // namespace zarvo::test
