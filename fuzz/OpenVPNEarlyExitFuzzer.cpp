#include "FuzzSupport.h"
#include "ZarvoTunnel/Core/OpenVPNLogInterpreter.h"

namespace {

using zarvo::fuzz::require;

// A line that names no cause: openvpn's closing words, its hints and notes.
bool namesNoCause(const QString& text)
{
    return text.isEmpty() || text == QLatin1String("Exiting due to fatal error")
        || text.startsWith(QLatin1String("Use --help")) || text.startsWith(QLatin1String("Note:"));
}

} // namespace

// The last lines openvpn printed before it ended without reaching the management interface (the engine keeps
// the last 20 of its output, trimmed and non-empty), as the tunnel's start error tells them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QStringList lines;
    for (const QString& line : QString::fromUtf8(zarvo::fuzz::bytes(data, size)).split(u'\n')) {
        if (!line.trimmed().isEmpty())
            lines.append(line.trimmed());
    }
    lines = lines.mid(std::max<qsizetype>(lines.size() - 20, 0));
    const QString reason = zarvo::OpenVPNLogInterpreter::earlyExitReason(lines);

    QStringList causes;
    for (auto line = lines.crbegin(); line != lines.crend() && causes.size() < 3; ++line) {
        if (!namesNoCause(*line))
            causes.prepend(*line);
    }
    require(reason.isEmpty() == causes.isEmpty(), "a reason is given exactly when a line names a cause");
    if (causes.isEmpty())
        return 0;
    require(
        reason.endsWith(zarvo::OpenVPNLogInterpreter::redacted(causes.last())), "the reason ends with the last cause");
    require(!reason.contains(u'\n'), "the reason is one line");
    // Only the causes' own words, and no session token among them.
    qsizetype most = 2 * 2;
    for (const QString& cause : causes)
        most += zarvo::OpenVPNLogInterpreter::redacted(cause).size();
    require(reason.size() <= most, "the reason holds no more than the last three causes");
    for (const QLatin1String name : { QLatin1String("auth-token "), QLatin1String("auth-token-user ") }) {
        for (qsizetype at = reason.indexOf(name); at >= 0; at = reason.indexOf(name, at + 1))
            require(
                QStringView(reason).sliced(at + name.size()).startsWith(u"[redacted]"), "a session token is redacted");
    }
    return 0;
}
