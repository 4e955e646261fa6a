#include "FuzzSupport.h"
#include "ZarvoClient/Backend/Connection/ProfileText.h"
#include "ZarvoRootService/OpenVPNConfigLine.h"
#include "ZarvoRootService/OpenVPNProfileFilter.h"

#include <cstdlib>

// A profile as the user hands it over: the tunnel service's filter, its tokenizer line by line, and the
// client's own readers of the profile's text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray profile = zarvo::fuzz::bytes(data, size);
    if (const auto filtered = zarvo::OpenVPNProfileFilter::filter(profile)) {
        // What the filter lets through must pass it again unchanged.
        const auto again = zarvo::OpenVPNProfileFilter::filter(*filtered);
        if (!again || *again != *filtered)
            std::abort();
    }
    for (const QByteArray& line : profile.split('\n'))
        (void)zarvo::OpenVPNConfigLine::words(line);
    const QString text = QString::fromUtf8(profile);
    (void)zarvo::Profiles::parseOVPNSummary(text);
    (void)zarvo::Profiles::parseTAVEXMetadata(text);
    return 0;
}
