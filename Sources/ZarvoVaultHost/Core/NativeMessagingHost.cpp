#include "ZarvoVaultHost/Core/NativeMessagingHost.h"

#include "ZarvoVaultHost/Core/NativeMessageFraming.h"

namespace zarvo::NativeMessagingHost {

namespace {

std::expected<void, HostError> answer(NativeHostHandler& handler, int input, int output, bool& ended)
{
    const auto request = NativeMessageFraming::read(input);
    if (!request)
        return std::unexpected(request.error());
    if (!*request) {
        ended = true;
        return {};
    }
    const auto result = handler.handle(**request);
    if (!result)
        return std::unexpected(result.error());
    const auto frame = NativeMessageFraming::encode(QJsonObject { { "ok", true }, { "result", *result } });
    if (!frame)
        return std::unexpected(frame.error());
    return NativeMessageFraming::writeAll(output, *frame);
}

} // namespace

void run(NativeHostHandler& handler, int input, int output, int error)
{
    for (;;) {
        bool ended = false;
        const auto answered = answer(handler, input, output, ended);
        if (ended)
            return;
        if (answered)
            continue;
        auto frame = NativeMessageFraming::encode(
            QJsonObject { { "ok", false }, { "error", answered.error().description() } });
        const auto written = frame ? NativeMessageFraming::writeAll(output, *frame)
                                   : std::expected<void, HostError>(std::unexpected(frame.error()));
        if (!written) {
            const QByteArray line = "Zarvo native host write failed: " + written.error().description().toUtf8() + '\n';
            (void)NativeMessageFraming::writeAll(error, line);
            return;
        }
    }
}

} // namespace zarvo::NativeMessagingHost
