#include "ViewerPeers.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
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
    for (const QString& entry : extraEnvironment)
        environment.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    m_process.setProcessEnvironment(environment);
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
    return m_process.waitForStarted(10000);
}

bool Program::waitForExit(std::chrono::milliseconds timeout)
{
    return waitUntil([this] { return m_process.state() == QProcess::NotRunning; }, timeout);
}

bool Program::waitForOutputLine(const QString& line, std::chrono::milliseconds timeout)
{
    return waitUntil([&] { return standardOutput().split(u'\n').contains(line); }, timeout);
}

void Program::write(const QByteArray& bytes)
{
    m_process.write(bytes);
    m_process.waitForBytesWritten(5000);
}

QString Program::standardError()
{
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
    m_server = std::make_unique<Program>(QStringLiteral("Xvfb"),
        QStringList { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("%1x%2x24").arg(width).arg(height), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
            QStringLiteral("-noreset") });
    if (!m_server->waitForStarted())
        return false;
    if (!waitUntil([this] { return m_server->standardOutput().contains(u'\n') || !m_server->running(); }, 30s))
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
    // The shadow server takes the certificate it finds in its configuration folder.
    const QString folder = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/freerdp/shadow");
    if (!QDir().mkpath(folder))
        return std::nullopt;
    if (!QFile::exists(folder + QStringLiteral("/shadow.crt"))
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
    return m_server->waitForStarted()
        && waitUntil([&] { return acceptsConnections(port) || !m_server->running(); }, 30s) && m_server->running();
}

FrameListener::FrameListener(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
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
    if (m_listener >= 0)
        ::shutdown(m_listener, SHUT_RDWR);
    closeReader();
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

static bool readAll(int descriptor, void* data, size_t size)
{
    auto* at = static_cast<uint8_t*>(data);
    while (size > 0) {
        const ssize_t got = ::read(descriptor, at, size);
        if (got <= 0)
            return false;
        at += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

static uint32_t littleEndian(const uint8_t* bytes)
{
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

void FrameListener::read()
{
    const int reader = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (reader < 0)
        return;
    {
        std::lock_guard guard(m_lock);
        if (m_closed) {
            ::close(reader);
            return;
        }
        m_reader = reader;
    }
    for (;;) {
        uint8_t prefix[4];
        if (!readAll(reader, prefix, sizeof prefix))
            break;
        std::vector<uint8_t> body(littleEndian(prefix));
        if (body.size() < 4 || !readAll(reader, body.data(), body.size()))
            break;
        const uint32_t jsonLength = littleEndian(body.data());
        if (jsonLength > body.size() - 4)
            break;
        FrameMessage message;
        message.json.assign(reinterpret_cast<const char*>(body.data() + 4), jsonLength);
        message.payload.assign(body.begin() + 4 + jsonLength, body.end());
        std::lock_guard guard(m_lock);
        m_messages.push_back(std::move(message));
    }
    std::lock_guard guard(m_lock);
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
    QDir().mkpath(path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QString viewerProgram()
{
    return binDirectory() + QStringLiteral("/zarvo_rdp_mac");
}

} // namespace zarvo::test::viewer
