#include "FuzzSupport.h"
#include "ZarvoTunnel/Core/NetworkPathWatch.h"

namespace {

using zarvo::NetworkPathWatch;
using zarvo::fuzz::require;

// "default <device> <gateway>", each a word of the table.
void routesAreWords(const QStringList& routes, const QByteArray& table)
{
    const QList<QByteArray> lines = table.split('\n');
    require(routes.size() <= std::max<qsizetype>(lines.size() - 1, 0), "each default route comes from a line");
    for (const QString& route : routes) {
        const QStringList words = route.split(u' ');
        require(words.size() == 3 && words[0] == u"default" && !words[1].isEmpty() && !words[2].isEmpty(),
            "a default route is its device and gateway");
        require(table.contains(words[1].toLatin1()) && table.contains(words[2].toLatin1()),
            "a route's device and gateway are the table's");
    }
}

} // namespace

// /proc/net/route as the network path watch reads it: the header, then one route a line. The first byte says
// whether the rest follows a real header, so the table's own lines are reached and the header never counts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray body = zarvo::fuzz::bytes(data + 1, size - 1);
    const QByteArray table = data[0] & 1
        ? "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n" + body
        : body;
    const QStringList routes = NetworkPathWatch::defaultRoutes(table);
    routesAreWords(routes, table);
    // The header is no route, whatever it holds.
    require(NetworkPathWatch::defaultRoutes(table.left(table.indexOf('\n'))).isEmpty(), "a header alone has no route");
    return 0;
}
