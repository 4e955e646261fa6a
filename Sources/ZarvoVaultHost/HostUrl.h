#pragma once

#include <QString>

// How the host reads the web addresses the extension sends. Split by hand: the display form keeps the host's
// letter case, which a URL class would lower.
namespace zarvo::HostUrl {

// scheme "://" host [":" port] [path unless "/"], without user, password, query or fragment, cut to 180
// characters; the trimmed text itself when it is no address with a scheme and a host.
QString displayUrl(const QString& text);

// The lower-case host of an address or bare host name, without a leading "www.".
QString hostname(const QString& text);

} // namespace zarvo::HostUrl
