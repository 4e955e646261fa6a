#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <array>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zarvo::test::viewer {

// A program run for a test; killed when the object goes.
class Program
{
public:
    Program(const QString& program, const QStringList& arguments, const QStringList& extraEnvironment = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool waitForStarted();
    // Waits for the program to end by itself; false when it is still running after `timeout`.
    bool waitForExit(std::chrono::milliseconds timeout);
    bool waitForOutputLine(const QString& line, std::chrono::milliseconds timeout);
    void write(const QByteArray& bytes);
    void closeInput() { m_process.closeWriteChannel(); }
    int exitCode() const { return m_process.exitCode(); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    QString standardError();
    QString standardOutput();

private:
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};

// An X server of its own for one test.
class XDisplay
{
public:
    bool start(int width, int height);
    QString name() const { return m_name; }
    // Runs an X client on this display to its end; false when it fails.
    bool run(const QString& program, const QStringList& arguments, QString* output = nullptr) const;

private:
    std::unique_ptr<Program> m_server;
    QString m_name;
};

// freerdp-shadow-cli sharing an X display on 127.0.0.1, with a certificate made for the test.
class ShadowServer
{
public:
    bool start(const XDisplay& display, uint16_t port);
    uint16_t port() const { return m_port; }
    QString fingerprint() const { return m_fingerprint; }

private:
    std::unique_ptr<Program> m_server;
    uint16_t m_port = 0;
    QString m_fingerprint;
};

struct FrameMessage
{
    std::string json;
    // Of a "painted" message: the pixels of its rects, read from the shared screen when it came.
    std::vector<uint8_t> payload;
    // Of a "painted" message: x, y, w, h of each rect.
    std::vector<std::array<int32_t, 4>> rects;
};

// The process that shows the remote screen: listens on the frame socket, decodes the viewer's messages and maps
// the screen it shares.
class FrameListener
{
public:
    explicit FrameListener(const QString& path);
    ~FrameListener();
    FrameListener(const FrameListener&) = delete;
    FrameListener& operator=(const FrameListener&) = delete;

    bool listening() const { return m_listener >= 0; }
    std::vector<FrameMessage> messages();
    size_t count();
    // Closes the reading end, as a client window that goes away does.
    void closeReader();

private:
    void read();
    bool receive(int reader, void* data, size_t size);
    void readShared(FrameMessage& message);

    int m_listener = -1;
    std::vector<int> m_descriptors; // received, not yet taken by their messages
    const uint8_t* m_shared = nullptr;
    size_t m_sharedSize = 0;
    int32_t m_sharedWidth = 0;
    int m_reader = -1;
    std::mutex m_lock;
    std::vector<FrameMessage> m_messages;
    bool m_closed = false;
    std::thread m_thread;
};

// Makes the certificate the shadow server will use, once per test process; its SHA-256 fingerprint.
std::optional<QString> shadowCertificateFingerprint();
// Whether a sanitizer build of the viewer reported a leak or another fault; its exit status alone may not tell.
bool sanitizerReported(const QString& standardError);
// A port on 127.0.0.1 that nothing listens on right now.
uint16_t freeTcpPort();
// A new folder below the test's root that only this user may enter.
QString privateFolder();
// Path of the viewer program of this build.
QString viewerProgram();

} // namespace zarvo::test::viewer
