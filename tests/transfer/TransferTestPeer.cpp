// transfer_test_peer --name CN --address TUNNEL-IP --file PATH --to CN --to-address IP
// Offers PATH to CN at IP once the relay lists CN, prints "result ok" or "result " + the error and exits.
// The relay is the one the tunnel address points at.
#include "TransferStandIns.h"
#include "ZarvoClient/Backend/Transfer/QKDControl.h"
#include "ZarvoClient/Backend/Transfer/QKDTransport.h"
#include "ZarvoClient/Backend/Transfer/TransferRequests.h"
#include "ZarvoClient/Backend/Transfer/TransportID.h"
#include "ZarvoClient/Backend/Transfer/WindowAttention.h"
#include "ZarvoClient/Core/NotificationStore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QTimer>

#include <cstdio>

using namespace zarvo;

namespace {

class NoWindow final : public WindowAttention
{
public:
    void bringForward() override { }
};

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    // Standard output into a pipe is buffered in blocks, so without the flush a test reading this
    // program's output would not see the line until exit.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    for (const char* option : { "name", "address", "file", "to", "to-address" })
        parser.addOption({ QString::fromLatin1(option), QString(), QStringLiteral("value") });
    parser.process(app);
    const QString name = parser.value("name");
    const QString address = parser.value("address");

    test::EmptyDeviceDetails details;
    test::FixedTunnelAddress addresses(address);
    test::NoDriveHTTP services;
    NoWindow window;
    QKDTransport transport(details);
    NotificationStore& notifier = NotificationStore::shared();
    QKDControl control(notifier, addresses, services, [] { return VPNSession {}; });
    TransferRequests requests(notifier, transport, control, window);
    transport.start(name, relayURI(address, name, false, QString(), name + "@example.com"), false, address);

    // A default-constructed future is not valid, which marks that nothing was offered yet. Once
    // requestSend() has filled it, later ticks only wait for its result, so the file is offered
    // once.
    QFuture<TransferRequests::SendResult> sent;
    QTimer poll;
    const QString to = parser.value("to");
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (sent.isValid()) {
            if (sent.isFinished()) {
                const auto result = sent.result();
                say(QStringLiteral("result ") + (result ? QStringLiteral("ok") : result.error().description()));
                app.quit();
            }
            return;
        }
        bool listed = false;
        // The lambda writes to a local variable that is read on the next line, so this relies on
        // onExecutor() returning only after the lambda has run.
        transport.onExecutor([&] { listed = transport.displayName(to).has_value(); });
        if (listed)
            sent = requests.requestSend(
                { to, QString(), QString(), parser.value("to-address"), false, true }, parser.value("file"), false);
    });
    // Polling has no time limit: if the relay never lists the recipient, the program keeps
    // running, so whoever starts it must bound the wait.
    poll.start(50);
    const int status = app.exec();
    transport.stop();
    // quit() makes this 0 for a refused or failed send too. The printed result line is what tells
    // them apart.
    return status;
}
