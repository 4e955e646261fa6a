#include "FuzzSupport.h"
#include "ZarvoTunnel/Core/OpenVPNLogInterpreter.h"
#include "ZarvoTunnel/Core/OpenVPNManagementMessage.h"

namespace {

// Whatever a log line holds, no session token it pushed reaches a log.
void tokenRedacted(const QString& text)
{
    const QString shown = zarvo::OpenVPNLogInterpreter::redacted(text);
    for (const QLatin1String name : { QLatin1String("auth-token "), QLatin1String("auth-token-user ") }) {
        for (qsizetype at = shown.indexOf(name); at >= 0; at = shown.indexOf(name, at + 1))
            zarvo::fuzz::require(
                QStringView(shown).sliced(at + name.size()).startsWith(u"[redacted]"), "a session token is redacted");
    }
}

} // namespace

// What openvpn writes on its management interface, a line at a time, and the log text in it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace zarvo;
    for (const QByteArray& line : fuzz::bytes(data, size).split('\n')) {
        const OpenVPNManagement::Message message = OpenVPNManagement::parse(line);
        if (const auto* state = std::get_if<OpenVPNManagement::StateMessage>(&message))
            (void)OpenVPNLogInterpreter::eventForState(*state);
        if (const auto* log = std::get_if<OpenVPNManagement::LogMessage>(&message)) {
            (void)OpenVPNLogInterpreter::interpret(log->text);
            (void)OpenVPNLogInterpreter::keyExchangeGroup(log->text, QStringLiteral("X25519MLKEM768:X25519"));
            tokenRedacted(log->text);
        }
    }
    return 0;
}
