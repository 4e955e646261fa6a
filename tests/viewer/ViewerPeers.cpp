/*
 * Provides the other ends that the viewer talks to in a test: child processes, a virtual X
 * display, an RDP server sharing that display, and the receiving side of the frame socket. The
 * display has to run before the RDP server starts, because the server finds it through DISPLAY.
 * FrameListener has a thread that accepts one connection, splits its bytes into messages and
 * copies painted pixels out of shared memory. Test and thread share the message list, the reader
 * descriptor and the closed flag under one lock; the mapping and the received descriptors belong
 * to the thread until it is joined.
 */
#include "ViewerPeers.h"

#include "GuiThreadReads.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace zarvo::test::viewer {

using namespace std::chrono_literals;

Program::Program(const QString& program, const QStringList& arguments, const QStringList& extraEnvironment)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Splits at the first '=' and leaves later ones in the value: "A=b=c" sets A to "b=c".
    for (const QString& entry : extraEnvironment)
        environment.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    m_process.setProcessEnvironment(environment);
    // Looking for the program on PATH is the test's own file work.
    const TestsOwnReads own;
    m_process.start(program, arguments);
}

Program::~Program()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

bool Program::waitForStarted()
{
    return m_process.waitForStarted(waitCeilingMs);
}

bool Program::waitForExit(std::chrono::milliseconds timeout)
{
    return waitUntil([this] { return m_process.state() == QProcess::NotRunning; }, timeout);
}

bool Program::waitForOutputLine(const QString& line, std::chrono::milliseconds timeout)
{
    // Compares whole lines, so "ready" does not match "not ready". The text after the last newline
    // is compared too, before its own newline has come.
    return waitUntil([&] { return standardOutput().split(u'\n').contains(line); }, timeout);
}

void Program::write(const QByteArray& bytes)
{
    m_process.write(bytes);
    m_process.waitForBytesWritten(waitCeilingMs);
}

QString Program::standardError()
{
    // Reading drains the QProcess buffer, so the bytes are collected and each call returns the
    // whole text since the start, not just what is new.
    m_err += m_process.readAllStandardError();
    return QString::fromUtf8(m_err);
}

QString Program::standardOutput()
{
    m_out += m_process.readAllStandardOutput();
    return QString::fromUtf8(m_out);
}

bool XDisplay::start(int width, int height)
{
    // With -displayfd 1 the server picks a free display number and writes it to its standard
    // output. -noreset keeps its state when the last client leaves; without it a background set by
    // xsetroot would go when that program exits.
    m_server = std::make_unique<Program>(QStringLiteral("Xvfb"),
        QStringList { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("%1x%2x24").arg(width).arg(height), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
            QStringLiteral("-noreset") });
    if (!m_server->waitForStarted())
        return false;
    // A number read before its newline could be cut short. If the server dies instead, the wait
    // ends early and toInt fails below. "99\n" becomes ":99".
    if (!waitUntil([this] { return m_server->standardOutput().contains(u'\n') || !m_server->running(); }))
        return false;
    bool ok = false;
    const int number = m_server->standardOutput().trimmed().toInt(&ok);
    if (!ok)
        return false;
    m_name = QStringLiteral(":%1").arg(number);
    return true;
}

bool XDisplay::run(const QString& program, const QStringList& arguments, QString* output) const
{
    Program client(program, arguments, { QStringLiteral("DISPLAY=") + m_name });
    if (!client.waitForStarted() || !client.waitForExit(30s))
        return false;
    if (output)
        *output = client.standardOutput();
    return client.exitCode() == 0;
}

static bool runTool(const QString& program, const QStringList& arguments, QString* output = nullptr)
{
    Program tool(program, arguments);
    if (!tool.waitForStarted() || !tool.waitForExit(60s))
        return false;
    if (output)
        *output = tool.standardOutput();
    return tool.exitCode() == 0;
}

static bool acceptsConnections(uint16_t port)
{
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(descriptor);
    return connected;
}

std::optional<QString> shadowCertificateFingerprint()
{
    // The shadow server takes the certificate it finds in its configuration folder, which the test makes.
    const QString folder = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/freerdp/shadow");
    bool made = false;
    {
        const TestsOwnReads own;
        if (!QDir().mkpath(folder))
            return std::nullopt;
        made = QFile::exists(folder + QStringLiteral("/shadow.crt"));
    }
    if (!made
        && !runTool(QStringLiteral("openssl"),
            { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                QStringLiteral("/CN=localhost"), QStringLiteral("-keyout"), folder + QStringLiteral("/shadow.key"),
                QStringLiteral("-out"), folder + QStringLiteral("/shadow.crt") }))
        return std::nullopt;
    QString printed;
    if (!runTool(QStringLiteral("openssl"),
            { QStringLiteral("x509"), QStringLiteral("-noout"), QStringLiteral("-fingerprint"),
                QStringLiteral("-sha256"), QStringLiteral("-in"), folder + QStringLiteral("/shadow.crt") },
            &printed))
        return std::nullopt;
    // openssl prints a label, '=' and the digest, as in "sha256 Fingerprint=AB:CD:..."; the part
    // after '=' is returned with its colons.
    return printed.trimmed().section(u'=', 1);
}

bool ShadowServer::start(const XDisplay& display, uint16_t port)
{
    const std::optional<QString> fingerprint = shadowCertificateFingerprint();
    if (!fingerprint)
        return false;
    m_fingerprint = *fingerprint;

    m_port = port;
    m_server = std::make_unique<Program>(QStringLiteral("freerdp-shadow-cli"),
        QStringList {
            QStringLiteral("/port:%1").arg(port), QStringLiteral("/bind-address:127.0.0.1"), QStringLiteral("-auth") },
        QStringList { QStringLiteral("DISPLAY=") + display.name() });
    // A server that exits at once ends the wait without using up the timeout, and the last check
    // then turns the result into false.
    return m_server->waitForStarted() && waitUntil([&] { return acceptsConnections(port) || !m_server->running(); })
        && m_server->running();
}

FrameListener::FrameListener(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // One byte must stay free for the terminating zero, so 107 bytes fit into Linux's 108-byte
    // sun_path. A longer path leaves m_listener at -1: listening() is false and no thread starts.
    if (name.size() >= static_cast<qsizetype>(sizeof address.sun_path))
        return;
    std::memcpy(address.sun_path, name.constData(), name.size());
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listener, 1) != 0) {
        ::close(m_listener);
        m_listener = -1;
        return;
    }
    m_thread = std::thread([this] { read(); });
}

FrameListener::~FrameListener()
{
    // Wakes the thread if it still waits in accept4. The descriptor is closed after the join,
    // because its number could otherwise be reused while the thread is still using it.
    if (m_listener >= 0)
        ::shutdown(m_listener, SHUT_RDWR);
    closeReader();
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
    for (const int descriptor : m_descriptors)
        ::close(descriptor);
    if (m_shared)
        ::munmap(const_cast<uint8_t*>(m_shared), m_sharedSize);
}

// Reads exactly `size` bytes and keeps the descriptors that come with them.
bool FrameListener::receive(int reader, void* data, size_t size)
{
    auto* at = static_cast<uint8_t*>(data);
    // A stream socket may deliver fewer bytes than asked for, so the loop goes on where the last
    // read stopped.
    while (size > 0) {
        iovec part { at, size };
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
        msghdr message {};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = ::recvmsg(reader, &message, MSG_CMSG_CLOEXEC);
        if (got <= 0)
            return false;
        for (cmsghdr* rights = CMSG_FIRSTHDR(&message); rights; rights = CMSG_NXTHDR(&message, rights)) {
            // The data length is the record length without its header: on 64-bit Linux the header
            // takes 16 bytes, so a cmsg_len of 20 means one descriptor.
            for (size_t i = 0; i < (rights->cmsg_len - CMSG_LEN(0)) / sizeof(int); i++) {
                int descriptor = -1;
                std::memcpy(&descriptor, CMSG_DATA(rights) + i * sizeof(int), sizeof descriptor);
                m_descriptors.push_back(descriptor);
            }
        }
        at += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

static uint32_t littleEndian(const uint8_t* bytes)
{
    // The top byte is cast first because shifting it as an int could reach the sign bit. The hex
    // bytes 10 01 00 00 give 272.
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// Maps a "shared_screen" message's file; reads a "painted" message's rects from the screen mapped last.
void FrameListener::readShared(FrameMessage& message)
{
    static const QRegularExpression size(QStringLiteral(R"("w":(\d+),"h":(\d+))"));
    if (message.json.starts_with(R"({"type":"shared_screen")") && !m_descriptors.empty()) {
        const auto match = size.match(QString::fromStdString(message.json));
        const int descriptor = m_descriptors.front();
        m_descriptors.erase(m_descriptors.begin());
        if (m_shared)
            ::munmap(const_cast<uint8_t*>(m_shared), m_sharedSize);
        m_sharedWidth = match.captured(1).toInt();
        // The pixels start 64 bytes into the file and take four bytes each: 160 by 120 needs 64 +
        // 76800 = 76864 bytes.
        m_sharedSize = 64 + size_t(m_sharedWidth) * match.captured(2).toUInt() * 4;
        void* mapping = ::mmap(nullptr, m_sharedSize, PROT_READ, MAP_SHARED, descriptor, 0);
        m_shared = mapping == MAP_FAILED ? nullptr : static_cast<const uint8_t*>(mapping);
        ::close(descriptor);
        return;
    }
    if (message.json != R"({"type":"painted"})" || !m_shared)
        return;
    // A rect is four 32-bit numbers, 16 bytes in all. A shorter rest is ignored, so 40 bytes give
    // two rects.
    for (size_t at = 0; at + 16 <= message.payload.size(); at += 16) {
        std::array<int32_t, 4> rect {};
        for (size_t field = 0; field < 4; field++)
            rect[field] = static_cast<int32_t>(littleEndian(message.payload.data() + at + 4 * field));
        message.rects.push_back(rect);
    }
    // The rects are decoded by now, so the payload can take their pixels instead. It holds a copy
    // because the viewer can go on writing to the shared memory.
    message.payload.clear();
    for (const auto& [x, y, w, h] : message.rects) {
        for (int32_t row = y; row < y + h; row++) {
            // On a screen 160 pixels wide, x 2 and y 1 start at 64 + (160 + 2) * 4 = 712.
            const uint8_t* first = m_shared + 64 + (size_t(row) * m_sharedWidth + x) * 4;
            message.payload.insert(message.payload.end(), first, first + size_t(w) * 4);
        }
    }
}

void FrameListener::read()
{
    const int reader = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (reader < 0)
        return;
    {
        std::lock_guard guard(m_lock);
        // closeReader() may have run before the connection came. It had no reader to shut down
        // then, so the connection is dropped here.
        if (m_closed) {
            ::close(reader);
            return;
        }
        m_reader = reader;
    }
    for (;;) {
        uint8_t prefix[4];
        if (!receive(reader, prefix, sizeof prefix))
            break;
        // The prefix counts the body that follows: a 4-byte JSON length, the JSON and the payload.
        // A painted message with one rect has a body of 4 + 18 + 16 = 38 bytes.
        std::vector<uint8_t> body(littleEndian(prefix));
        if (body.size() < 4 || !receive(reader, body.data(), body.size()))
            break;
        const uint32_t jsonLength = littleEndian(body.data());
        if (jsonLength > body.size() - 4)
            break;
        FrameMessage message;
        message.json.assign(reinterpret_cast<const char*>(body.data() + 4), jsonLength);
        message.payload.assign(body.begin() + 4 + jsonLength, body.end());
        // Runs before the lock is taken, so copying pixels does not hold up the test.
        readShared(message);
        std::lock_guard guard(m_lock);
        // A message read whole just before the reader was closed counts as not read.
        if (m_closed)
            break;
        m_messages.push_back(std::move(message));
    }
    std::lock_guard guard(m_lock);
    // Cleared under the lock before the close, so that closeReader() cannot shut down some other
    // descriptor that was given the same number.
    m_reader = -1;
    ::close(reader);
}

std::vector<FrameMessage> FrameListener::messages()
{
    std::lock_guard guard(m_lock);
    return m_messages;
}

size_t FrameListener::count()
{
    std::lock_guard guard(m_lock);
    return m_messages.size();
}

void FrameListener::closeReader()
{
    std::lock_guard guard(m_lock);
    // Messages are added under the same lock, so their count stays fixed once this returns. The
    // shutdown wakes a blocked receive; the close is left to the thread, which still uses the
    // descriptor.
    m_closed = true;
    if (m_reader >= 0)
        ::shutdown(m_reader, SHUT_RDWR);
}

bool sanitizerReported(const QString& standardError)
{
    return standardError.contains(QStringLiteral("Sanitizer"));
}

uint16_t freeTcpPort()
{
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is still 0, so bind picks an unused one and getsockname reads it
    // back.
    socklen_t size = sizeof address;
    ::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(descriptor);
    return ntohs(address.sin_port);
}

QString privateFolder()
{
    static std::atomic<int> next { 0 };
    const QString path = processRoot() + QStringLiteral("/viewer-%1").arg(next++);
    const TestsOwnReads own;
    QDir().mkpath(path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QString viewerProgram()
{
    return binDirectory() + QStringLiteral("/zarvo_rdp_mac");
}

} // namespace zarvo::test::viewer
