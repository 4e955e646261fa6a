#pragma once

#include <QString>

#include <optional>

// How the host reads the web addresses the extension sends. Split by hand: the display form keeps the host's
// letter case, which a URL class would lower.
namespace zarvo::HostUrl {

// scheme "://" host [":" port] [path unless "/"], without user, password, query or fragment, cut to 180
// characters; the trimmed text itself when it is no address with a scheme and a host.
QString displayUrl(const QString& text);

// The lower-case host of an address or bare host name, without a leading "www.".
QString hostname(const QString& text);

// Where a browser would take an http or https address: read as a browser reads it (backslashes separate the
// path, the host follows the last "@" of the authority, percent escapes and international names are decoded
// to ASCII, a host that ends in a number is an IPv4 address in any of its spellings), one final dot dropped
// and the scheme's own port filled in. None for other schemes and for addresses a browser would refuse.
struct Origin
{
    QString scheme;
    QString host; // an IPv6 address in brackets
    int port = 0;
    bool operator==(const Origin&) const = default;
};
std::optional<Origin> origin(const QString& address);

// Whether a credential saved for `saved` may be offered on the page at `page`: the same scheme (so an https
// credential never goes to a plain http page), the same port, and the same host or one of its sub-domains
// (never the reverse; a leading "www." does not count). A bare host name on either side stands for https.
bool offers(const QString& saved, const QString& page);

} // namespace zarvo::HostUrl
